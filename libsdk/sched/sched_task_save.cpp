// sched_task_save.cpp: stores a record through its backend: a new record (id -1) is created,
// any other is edited. An edit runs the "task_scheduler" plug-ins around the backend's edit
// (pre stage with the stored and the new record, post stage with the result); a creation
// runs the post stage of "task_create" after the attempt, with its result.
#include <cstdlib>
#include <syslog.h>

#include "helpers/unique.h"
#include "sched/sched_internal.h"

using namespace velm::sched;

namespace {

const VELM_SCHED_BACKEND* BackendFor(const char* operation, PVELM_SCHED_TASK task)
{
    const VELM_SCHED_BACKEND* backend = VELMSchedBackendFind(task->backend);
    bool has =
        backend && (operation[0] == 'c' ? backend->create != nullptr : backend->edit != nullptr);
    if (!has) {
        VERR(VLIBC_ERR_NOT_FOUND);
        VLOG(LOG_ERR, "No %s backend (%ld) is found for task [%ld] ", operation,
             static_cast<long>(task->backend), static_cast<long>(task->id));
        return nullptr;
    }
    return backend;
}

int Create(PVELM_SCHED_TASK task)
{
    const VELM_SCHED_BACKEND* backend = BackendFor("create", task);
    int result = backend ? backend->create(task) : -1;
    if (backend && result != 0)
        VLOG_ERRSTATE(LOG_ERR, "Failed to %s for backend [%ld] id:[%ld] ", "create",
                      static_cast<long>(backend->id), static_cast<long>(task->id));
    if (RunTaskPlugins("task_create", "post", nullptr, task, result) != 0)
        VLOG(LOG_ERR, "Fail to execute task plugin (POST)");
    return result == 0 ? 0 : -1;
}

int Edit(PVELM_SCHED_TASK task)
{
    const VELM_SCHED_BACKEND* backend = BackendFor("edit", task);
    if (!backend) return -1;
    velm::base::UniqueMalloc<VELM_SCHED_TASK> old(
        static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK))));
    if (!old) return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
    if (VELMSchedTaskLoad(task->id, old.get()) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "get task failed. id:[%ld] ", static_cast<long>(task->id));
        return -1;
    }
    if (RunTaskPlugins("task_edit", "pre", old.get(), task, 0) != 0)
        VLOG(LOG_ERR, "Fail to execute task plugin (PRE)");
    int result = backend->edit(task);
    if (result != 0)
        VLOG_ERRSTATE(LOG_ERR, "Failed to %s for backend [%ld] id:[%ld] ", "edit",
                      static_cast<long>(backend->id), static_cast<long>(task->id));
    if (RunTaskPlugins("task_edit", "post", old.get(), task, result) != 0)
        VLOG(LOG_ERR, "Fail to execute task plugin (POST)");
    return result == 0 ? 0 : -1;
}

} // namespace

extern "C" int VELMSchedTaskSave(PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    if (pTask->id == VELM_SCHED_TASK_NEW_ID) {
        if (Create(pTask) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "Add task failed. ");
            return -1;
        }
        return 0;
    }
    if (Edit(pTask) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Set task failed. [%ld] ", static_cast<long>(pTask->id));
        return -1;
    }
    return 0;
}
