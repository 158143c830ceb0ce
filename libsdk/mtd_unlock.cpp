// mtd_unlock.cpp: unlocks a whole MTD partition; the updater never locks partitions again.
#include "velm_mtd.h"

extern "C" int VELMMTDUnlock(const char* szDevice)
{
    return VELMMTDILock(szDevice, 0);
}
