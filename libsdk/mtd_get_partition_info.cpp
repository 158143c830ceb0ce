// mtd_get_partition_info.cpp: reads the RedBoot FIS directory, 256-byte records from
// offset 0 up to the first record that starts with 0xFF (erased flash). Callers count first
// (no buffer, size 0) and then copy into a buffer of the returned length.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/unique.h"
#include "velm_mtd.h"

extern "C" int VELMMTDGetPartitionInfo(const char* szDevice, FIS_ENTRY* pEntries, int cbEntries,
                                       int* pcbLength)
{
    // Counting mode is exactly "no buffer, size 0"; a buffer with no room, or a size with no
    // buffer, is neither mode and is refused rather than copied into.
    const bool counting = !pEntries && cbEntries == 0;
    if (!szDevice || !pcbLength || (pEntries && cbEntries <= 0) || (!pEntries && cbEntries != 0)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::base::UniqueFd fd(open(szDevice, O_RDONLY));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    for (int count = 0;; ++count) {
        FIS_ENTRY record;
        memset(&record, 0, sizeof record);
        errno = 0;
        if (read(fd.get(), &record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
            syslog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)", __func__, __LINE__,
                   szDevice, errno);
            return -1;
        }
        if (static_cast<unsigned char>(record.name[0]) == 0xFF) {
            *pcbLength = count * VELM_FIS_ENTRY_SIZE;
            return count;
        }
        if (counting) continue;
        if (static_cast<long long>(count + 1) * VELM_FIS_ENTRY_SIZE > cbEntries) {
            syslog(LOG_ERR, "%s(%d): not enough memory", __func__, __LINE__);
            return -1;
        }
        pEntries[count] = record;
    }
}
