// fs_info_get.cpp: what is mounted at a mount point: device, room, access and file-system
// type. The general form collects one record per requested mount point; when several
// mount-table entries stack on one mount point the later (upper) one is reported.
#include "helpers/errors.h"

#include <cstdlib>
#include <cstring>
#include <mntent.h>
#include <string>
#include <sys/statfs.h>
#include <vector>

#include "velm_volume.h"

namespace {

// Each slot is nulled after its free, so freeing the same slots again does nothing.
void FreeSlots(std::vector<FS_INFO*>& slots)
{
    for (FS_INFO*& slot : slots) {
        free(slot);
        slot = nullptr;
    }
}

// Fills slots[i] for mountPoints[i]; returns the number of slots filled, or -1.
int CollectInfo(const std::vector<std::string>& mountPoints, std::vector<FS_INFO*>& slots)
{
    // One null slot per requested mount point; a slot stays null when no usable entry matches.
    slots.assign(mountPoints.size(), nullptr);
    FILE* table = setmntent("/proc/mounts", "r");
    if (!table) {
        VLOG(LOG_ERR, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    struct mntent entry;
    char buffer[4096];
    while (getmntent_r(table, &entry, buffer, sizeof(buffer))) {
        if (strcmp(entry.mnt_type, "aufs") == 0) continue;
        for (size_t i = 0; i < mountPoints.size(); ++i) {
            if (mountPoints[i] != entry.mnt_dir) continue;
            FS_INFO* info = static_cast<FS_INFO*>(calloc(1, sizeof(FS_INFO)));
            if (!info) {
                VLOG(LOG_ERR, "Failed to calloc for %s", entry.mnt_dir);
                VERR(VLIBC_ERR_OUT_OF_MEMORY);
                endmntent(table);
                FreeSlots(slots);
                return -1;
            }
            snprintf(info->path, sizeof(info->path), "%s", mountPoints[i].c_str());
            snprintf(info->device, sizeof(info->device), "%s", entry.mnt_fsname);
            struct statfs st;
            // A mount point statfs cannot read is logged and leaves its slot as it was, possibly
            // holding an earlier entry's record.
            if (statfs(entry.mnt_dir, &st) != 0) {
                VLOG(LOG_ERR, "Failed to statfs %s", entry.mnt_dir);
                free(info);
                continue;
            }
            info->available = static_cast<unsigned long long>(st.f_bsize) * st.f_bavail;
            info->total = static_cast<unsigned long long>(st.f_bsize) * st.f_blocks;
            // Only the options' first two characters are read: "ro,..." gives access 2, any other
            // start gives 1.
            info->access = strncmp(entry.mnt_opts, "ro", 2) == 0 ? 2 : 1;
            info->type = fs_type_code(entry.mnt_type, static_cast<unsigned long>(st.f_type));
            // An unknown file-system type drops this entry without touching the slot.
            if (info->type < 0) {
                free(info);
                continue;
            }
            // A later matching entry frees an earlier entry's record and takes its place; for the
            // first match the slot is null and free does nothing.
            free(slots[i]);
            slots[i] = info;
        }
    }
    endmntent(table);
    int filled = 0;
    for (FS_INFO* slot : slots)
        if (slot) ++filled;
    return filled;
}

} // namespace

extern "C" int fs_type_code(const char* mountType, unsigned long magic)
{
    // A mount type of "ext4" wins over the magic; other mounts are classed by magic alone, and a
    // null mountType just skips the name test.
    if (mountType && strcmp(mountType, "ext4") == 0) return FS_TYPE_EXT4;
    // Only the low 32 bits are compared, so a magic reported sign-extended in a 64-bit long still
    // matches its case.
    switch (magic & 0xffffffffUL) {
    case 0x4d44:
        return FS_TYPE_FAT;
    case 0xef53:
    case 0x6969:
    case 0x1021994:
        return FS_TYPE_EXT;
    case 0x5346544e:
    case 0x65735546:
        return FS_TYPE_NTFS;
    case 0xff534d42:
        return FS_TYPE_CIFS;
    case 0x482b:
        return FS_TYPE_HFSPLUS;
    case 0x9660:
        return FS_TYPE_ISO9660;
    case 0x15013346:
        return FS_TYPE_UDF;
    case 0x25521814:
        return FS_TYPE_OTHER;
    // An unlisted magic gives -1, which CollectInfo treats as no record for that entry.
    default:
        return -1;
    }
}

extern "C" int fs_info_get(const char* mountPoint, FS_INFO** info)
{
    if (!mountPoint || !info) {
        VERR(VLIBC_ERR_INVALID_ARGUMENT);
        return -1;
    }
    *info = nullptr;
    std::vector<FS_INFO*> slots;
    int filled = CollectInfo({mountPoint}, slots);
    if (filled < 0) return -1;
    *info = slots[0]; // the one slot is handed out; the slot array goes with this scope
    return filled;
}

extern "C" void fs_info_free(FS_INFO* info)
{
    // Records come from calloc, so free releases them; null is accepted.
    free(info);
}
