// sched_task_delete.cpp: removes a task from the backend that owns its id (the schedule
// backend for every id no other backend claims).
#include <syslog.h>

#include "sched/sched_internal.h"

using namespace velm::sched;

extern "C" int VELMSchedTaskDelete(int id)
{
    if (SCHED_ARG_BAD(0 <= id, "0 <= id")) return -1;
    int count = 0;
    const VELM_SCHED_BACKEND* backends = Backends(&count);
    if (!backends) {
        VLOG_ERRSTATE(LOG_ERR, "Init backend failed. ");
        return -1;
    }
    // First pass: a backend whose owns_id answers exactly 1 claims the id, and any other answer
    // counts as no. Only if nothing claims it does the second pass take the first backend with no
    // owns_id, which is the schedule backend.
    const VELM_SCHED_BACKEND* owner = nullptr;
    for (int i = 0; i < count && !owner; ++i)
        if (backends[i].owns_id && backends[i].owns_id(id) == 1) owner = &backends[i];
    for (int i = 0; i < count && !owner; ++i)
        if (!backends[i].owns_id) owner = &backends[i];
    // A missing owner and an owner without a del hook are reported alike, as not found.
    if (!owner || !owner->del) {
        VERR(VLIBC_ERR_NOT_FOUND);
        VLOG(LOG_ERR, "No %s backend is found for task [%ld] ", "delete", static_cast<long>(id));
        return -1;
    }
    // Any nonzero result from the backend becomes -1 here.
    if (owner->del(id) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to %s for backend [%ld] id:[%ld] ", "delete",
                      static_cast<long>(owner->id), static_cast<long>(id));
        return -1;
    }
    return 0;
}
