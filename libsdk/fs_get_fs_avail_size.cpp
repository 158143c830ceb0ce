// fs_get_fs_avail_size.cpp: free bytes (for unprivileged use) of the file system that
// holds a path.
#include <sys/statfs.h>
#include <syslog.h>

#include "velm_volume.h"

extern "C" unsigned long long fs_get_fs_avail_size(const char* path)
{
    if (!path) {
        syslog(LOG_ERR, "%s(%d)bad parameter", __FILE_NAME__, __LINE__);
        return 0;
    }
    struct statfs st;
    if (statfs(path, &st) != 0) return 0;
    return static_cast<unsigned long long>(st.f_bsize) * st.f_bavail;
}
