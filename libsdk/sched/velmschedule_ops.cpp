// velmschedule_ops.cpp: the schedule backend's operations over its tasks file: list, lookup,
// defaults, create, edit, delete and status. Every change writes the task's section and then
// regenerates the crontab, under the crontab lock, so that concurrent writers never lose each
// other's change and a crontab line exists exactly for each enabled task.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <syslog.h>

#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "sched/crontab_internal.h"
#include "sched/sched_internal.h"
#include "vlibc.h"

using namespace velm::sched;
using velm::base::HandleRef;
using vlibc::UniqueHash;

namespace {

// Zero-filled, so next and every text start empty.
PVELM_SCHED_TASK NewRecord()
{
    return static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK)));
}

// The section is written before the crontab is regenerated. If the sync fails, the written section
// remains and -1 is returned. A null task is what delete passes.
int WriteAndSync(long id, const VELM_SCHED_TASK* task, bool fresh = false)
{
    if (WriteTaskSection(id, task, fresh) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "set task failed. [%ld] ", id);
        return -1;
    }
    if (velmschedule_sync() != 0) {
        VLOG_ERRSTATE(LOG_ERR, "sync crontab failed. ");
        return -1;
    }
    return 0;
}

} // namespace

extern "C" int velmschedule_list(PVELM_SCHED_TASK* ppList)
{
    if (SCHED_ARG_BAD(ppList, "((void *)0) != ppList")) return -1;
    *ppList = nullptr;
    // Without a tasks source there are no tasks: the result is an empty list, not an error.
    const char* source = TasksSource();
    if (!source) return 0;
    // One clock reading for all tasks, so every next trigger time is computed from the same
    // instant.
    const time_t now = time(nullptr);
    int count = 0;
    bool outOfMemory = false;
    PVELM_SCHED_TASK list = nullptr;
    bool ok = ForEachSection(source, [&](std::string_view name, PSZHASH entries) {
        std::string section(name);
        PVELM_SCHED_TASK task = NewRecord();
        if (!task) {
            VERR(VLIBC_ERR_OUT_OF_MEMORY);
            VLOG(LOG_ERR, "malloc VELM_SCHED_TASK failed. key:[%s]", section.c_str());
            outOfMemory = true;
            return false;
        }
        // A section that fails to parse is logged and skipped, and the listing goes on.
        if (TaskFromSection(entries, SectionId(name), task, now) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "Get section [%s] from [%s] failed. ", section.c_str(), source);
            free(task);
            return true; // skipped
        }
        // Head insertion leaves the list in reverse file order.
        task->next = list;
        list = task;
        ++count;
        return true;
    });
    // A reader failure or out-of-memory discards the partial list and leaves *ppList null.
    if (!ok || outOfMemory) {
        VELMSchedTaskListFree(list);
        return -1;
    }
    *ppList = list;
    return count;
}

extern "C" int velmschedule_get_by_id(int id, PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    // Marked before any lookup, so every return of 0 leaves the record in this state.
    pTask->state = VELM_SCHED_STATE_NOT_EXISTED;
    pTask->backend = VELM_SCHED_BACKEND_SCHEDULE;
    const char* source = TasksSource();
    if (!source) return 0;
    // Sections are named by the decimal id, so id 12 matches only a section named "12".
    const std::string wanted = std::to_string(id);
    int found = 0;
    // The reader stops at the task's section.
    bool ok = ForEachSection(source, [&](std::string_view name, PSZHASH entries) {
        if (name != wanted) return true;
        if (entries->count == 0) return false; // a section without entries is no task
        // found becomes -1 when parsing fails, which callers see as an error, not as a missing
        // task.
        found = TaskFromSection(entries, id, pTask, time(nullptr)) == 0 ? 1 : -1;
        if (found < 0)
            VLOG_ERRSTATE(LOG_ERR, "get trigger date failed. [%ld] ", static_cast<long>(id));
        return false;
    });
    if (!ok) return -1;
    if (found == 0) pTask->state = VELM_SCHED_STATE_NOT_EXISTED;
    return found;
}

extern "C" int velmschedule_get_default(PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    vlibc::UniqueHash entries(VLIBCSzHashAlloc(1024));
    if (!entries) {
        VLOG_ERRSTATE(LOG_ERR, "Alloc hash failed. ");
        return -1;
    }
    // The default name carries the id NextFreeId reports at this moment, e.g. "Task 4".
    long next = NextFreeId();
    if (next < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Get next id failed. ");
        return -1;
    }
    char name[64];
    snprintf(name, sizeof name, "Task %ld", next);
    const char* defaults[][2] = {
        {"id", "-1"},        {"name", name},       {"run hour", "0"},  {"run min", "0"},
        {"start year", "0"}, {"start month", "0"}, {"start day", "0"}, {"app", ""},
        {"app name", ""},    {"action", ""},       {"cmd", ""},        {"state", "enabled"},
        {"type", "daily"},
    };
    for (const auto& entry : defaults) {
        if (VLIBCSzHashSetValue(HandleRef(entries), entry[0], entry[1]) < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Alloc hash failed. ");
            return -1;
        }
    }
    // The defaults are parsed by the same routine as stored entries.
    if (VELMSchedTaskFromHash(pTask, entries.get()) != 0) return -1;
    pTask->backend = VELM_SCHED_BACKEND_SCHEDULE;
    return 0;
}

extern "C" int velmschedule_create(PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    // The lock is held from id allocation through the crontab sync, so two creates cannot take the
    // same id.
    CrontabLock lock;
    if (!lock.ok()) return -1;
    long id = NextFreeId();
    if (id < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Alloc id slot failed. num:[%d] ", 0);
        return -1;
    }
    // An empty name becomes "Task <id>" using the allocated id.
    if (pTask->name[0] == '\0') snprintf(pTask->name, sizeof pTask->name, "Task %ld", id);
    pTask->id = static_cast<int32_t>(id);
    return WriteAndSync(id, pTask, true);
}

extern "C" int velmschedule_edit(PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    CrontabLock lock;
    if (!lock.ok()) return -1;
    // The record's id names the section to rewrite; its existence is not checked first.
    return WriteAndSync(pTask->id, pTask);
}

extern "C" int velmschedule_delete(int id)
{
    CrontabLock lock;
    if (!lock.ok()) return -1;
    // A null record removes the section, and the sync then drops its crontab line.
    return WriteAndSync(id, nullptr);
}

extern "C" int velmschedule_status(int id, int* pStatus, char* szComment, int cbComment)
{
    if (SCHED_ARG_BAD(pStatus, "((void *)0) != pStatus") ||
        SCHED_ARG_BAD(szComment, "((void *)0) != szComment") ||
        SCHED_ARG_BAD(0 < cbComment, "0 < cbComment"))
        return -1;
    velm::base::UniqueMalloc<VELM_SCHED_TASK> task(NewRecord());
    if (!task) return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
    // Status comes from the stored section through the normal lookup, not from reading the
    // crontab.
    int found = velmschedule_get_by_id(id, task.get());
    if (found < 0) return -1;
    std::string comment;
    if (found == 0) {
        *pStatus = 2;
        comment = "not stored";
    } else if (task->state != VELM_SCHED_STATE_ENABLED) {
        *pStatus = 1;
        comment = "disabled";
    } else {
        *pStatus = 0;
        std::string line, why;
        // The line is built with the current runner path. On failure, why holds the reason shown
        // in the comment.
        comment = TaskCrontabLine(*task, VELMSchedTaskRunnerGet(), &line, &why)
                      ? "scheduled, next run " + std::string(task->next_trigger_time)
                      : "not scheduled: " + why;
    }
    // snprintf cuts the comment to cbComment-1 characters and always terminates it.
    snprintf(szComment, static_cast<size_t>(cbComment), "%s", comment.c_str());
    return 0;
}
