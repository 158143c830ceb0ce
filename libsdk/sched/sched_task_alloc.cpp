// sched_task_alloc.cpp: allocation of task records (zero-filled, then the defaults of the
// schedule backend) and their release, one record or a whole list.
#include <cstdlib>
#include <syslog.h>

#include "sched/sched_internal.h"

extern "C" PVELM_SCHED_TASK VELMSchedTaskAlloc(void)
{
    PVELM_SCHED_TASK task = static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK)));
    if (!task) {
        VERR(VLIBC_ERR_OUT_OF_MEMORY);
        VLOG(LOG_ERR, "Allocate VELM_SCHED_TASK failed. %m");
        return nullptr;
    }
    task->backend = VELM_SCHED_BACKEND_SCHEDULE;
    task->id = VELM_SCHED_TASK_NEW_ID;
    if (VELMSchedTaskLoad(VELM_SCHED_TASK_NEW_ID, task) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Init task to default failed. ");
        free(task);
        return nullptr;
    }
    return task;
}

extern "C" void VELMSchedTaskFree(PVELM_SCHED_TASK pTask)
{
    free(pTask);
}

extern "C" void VELMSchedTaskListFree(PVELM_SCHED_TASK pList)
{
    while (pList) {
        PVELM_SCHED_TASK next = pList->next;
        free(pList);
        pList = next;
    }
}
