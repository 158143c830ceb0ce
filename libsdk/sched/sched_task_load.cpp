// sched_task_load.cpp: fills a record from its backend: id -1 gives the defaults of the
// record's backend; any other id is looked up in the backends in registry order (a backend
// that names the ids it owns is asked only about those), and the first that has it wins.
#include <syslog.h>

#include "sched/sched_internal.h"

using namespace velm::sched;

namespace {

int GetDefault(PVELM_SCHED_TASK task)
{
    const VELM_SCHED_BACKEND* backend = VELMSchedBackendFind(task->backend);
    if (!backend || !backend->get_default) {
        VERR(VLIBC_ERR_NOT_FOUND);
        VLOG(LOG_ERR, "No %s backend (%ld) is found for task [%ld] ", "get_default",
             static_cast<long>(task->backend), static_cast<long>(task->id));
        return -1;
    }
    if (backend->get_default(task) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to %s for backend [%ld] id:[%ld] ", "get_default",
                      static_cast<long>(backend->id), static_cast<long>(task->id));
        return -1;
    }
    return 0;
}

int GetById(int id, PVELM_SCHED_TASK task)
{
    int count = 0;
    const VELM_SCHED_BACKEND* backends = Backends(&count);
    if (!backends) {
        VLOG_ERRSTATE(LOG_ERR, "Init backend failed. ");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const VELM_SCHED_BACKEND& b = backends[i];
        if (!b.get_by_id || (b.owns_id && b.owns_id(id) != 1)) continue;
        int found = b.get_by_id(id, task);
        if (found < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Failed to get_by_id for backend [%d] id:[%ld] ", b.id,
                          static_cast<long>(id));
            return -1;
        }
        if (found > 0) return 0;
    }
    VERR(VLIBC_ERR_NOT_FOUND);
    VLOG(LOG_ERR, "No %s backend is found for task [%ld] ", "get_by_id", static_cast<long>(id));
    return -1;
}

} // namespace

extern "C" int VELMSchedTaskLoad(int id, PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask") || SCHED_ARG_BAD(-1 <= id, "-1 <= id")) return -1;
    if (id == VELM_SCHED_TASK_NEW_ID) {
        if (GetDefault(pTask) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "get default task failed. ");
            return -1;
        }
        return 0;
    }
    if (GetById(id, pTask) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "get task failed. [%ld] ", static_cast<long>(id));
        return -1;
    }
    return 0;
}
