// crontab_lock.cpp: the crontab writers' lock for callers outside the library.
#include "sched/crontab_internal.h"
#include "velm_schedule.h"

extern "C" int VELMCrontabLock(void)
{
    return velm::sched::TakeCrontabLock() ? 0 : -1;
}
