// fs_path_enum.cpp: the mount points of the mount table that pass a filter (mount-point
// prefix, read-write and/or read-only), in the table's order.
#include "helpers/errors.h"

#include <cstdio>
#include <cstring>
#include <mntent.h>

#include "velm_volume.h"

extern "C" int fs_path_enum(const FS_PATH_FILTER* filter, PSZLIST* list)
{
    // The list must already be allocated by the caller; pushes grow it through the handle.
    if (!list || !*list) {
        VLOG(LOG_DEBUG, "bad parameter");
        return -1;
    }
    FILE* table = setmntent("/proc/mounts", "r");
    if (!table) {
        VLOG(LOG_DEBUG, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    int rc = 0;
    struct mntent entry;
    char buffer[4096];
    while (getmntent_r(table, &entry, buffer, sizeof(buffer))) {
        if (strcmp(entry.mnt_type, "aufs") == 0) continue;
        // The prefix is matched over its own length only, so "/share" also keeps "/share1".
        if (filter && filter->prefix &&
            strncmp(entry.mnt_dir, filter->prefix, strlen(filter->prefix)) != 0)
            continue;
        // With access set, an entry is kept only when its options start with "ro" or "rw" and the
        // matching flag is set; access 0 keeps every entry.
        if (filter && filter->access) {
            bool ro = strncmp(entry.mnt_opts, "ro", 2) == 0;
            bool rw = strncmp(entry.mnt_opts, "rw", 2) == 0;
            if (!((ro && (filter->access & FS_ACCESS_RO)) ||
                  (rw && (filter->access & FS_ACCESS_RW))))
                continue;
        }
        // A failed push stops the scan and returns -1; mount points pushed before stay in the
        // list.
        if (VLIBCSzListPush(list, entry.mnt_dir) < 0) {
            rc = -1;
            break;
        }
    }
    endmntent(table);
    return rc;
}
