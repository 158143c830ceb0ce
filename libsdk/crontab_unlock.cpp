// crontab_unlock.cpp: ends one hold of VELMCrontabLock.
#include "sched/crontab_internal.h"
#include "velm_schedule.h"

extern "C" void VELMCrontabUnlock(void)
{
    velm::sched::ReleaseCrontabLock();
}
