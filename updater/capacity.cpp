// capacity.cpp: the analysis step of an update run. Before any boot medium is touched it
// decides whether the package can be installed: its VERSION, room on the system
// partition, the version rules, the model, and room on an internal data volume; on a
// network install also the package against the system on the disks.
#define VLOG_MODULE "updater"
#include "helpers/errors.h"
#include "vlibc_err.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <cstring>

#include "capacity.h"
#include "root_mount.h"
#include "status.h"
#include "update_context.h"
#include "updater_lib.h"
#include "velm_volume.h"
#include "vlibc_list.h"

using velm::base::HandleRef;
using vlibc::UniqueList;

namespace {

constexpr int64_t kVolumeFactor = 2; // a volume needs more than twice the package size free

// Room on the internal volumes: 0 when one has room (or there are only external ones),
// else 16.
int CheckVolumes(const PatchVersionInfo* patch)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(1024));
    if (!list) {
        VLOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", -1);
        return kResultNoRoom;
    }
    FS_PATH_FILTER filter = {"/volume", FS_ACCESS_RW};
    if (fs_path_enum(&filter, HandleRef(list)) != 0) {
        VLOG(LOG_ERR, "Failed to enumerate file system path, errno=%d \n", VLIBCErrGet());
        VLOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", -1);
        return kResultNoRoom;
    }
    int64_t neededKB = kVolumeFactor * patch->packageExtractSize;
    int count = list->count, external = 0;
    bool room = false;
    for (int i = 0; i < count && !room; ++i) {
        const char* path = VLIBCSzListGet(list.get(), i);
        VOLUME_PATH_INFO volume = {};
        if (!path || volume_path_parse(path, &volume) != 1 || volume.kind != VOLUME_KIND_INTERNAL) {
            ++external;
            continue;
        }
        int64_t freeKB = static_cast<int64_t>(fs_get_fs_avail_size(path) / 1024);
        room = neededKB < freeKB;
    }
    if (external != count) {
        VLOG(LOG_ERR, "[%s] Find [%d] internal volume, external volume count= [%d]",
             "CheckPackageSize", count, external);
        if (!room) {
            char message[256];
            snprintf(
                message, sizeof(message),
                "Insufficient capacity for update. Please make sure the volume has at least %.2f "
                "MB available.",
                static_cast<double>(neededKB / 1024 + 1));
            UPDTSetExtraMessage(message);
            VLOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", -1);
            return kResultNoRoom;
        }
    }
    VLOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", 0);
    return 0;
}

int CheckDiskSystem(const PatchVersionInfo* patch, int networkInstall)
{
    RootMount root;
    if (!root.mounted()) return kResultMountRootFailed;
    SysVersionInfo disk = {};
    if (!root.ReadSystem(&disk)) return 0;
    int result = 0;
    if (UPDTCheckVersion(&disk, patch, networkInstall, 1, &result) != 0) return result;
    return 0;
}

int Analyze(const char* updateDir, int networkInstall, PatchVersionInfo* patch)
{
    int result = 0;
    memset(patch, 0, sizeof(*patch));
    if (UPDTReadPatchVersion(updateDir, patch, &result) != 0) return result;

    if (UPDTCheckSysPartition(patch->extractSize) == 0) {
        UPDTSetExtraMessage(
            "System volume is insufficient to extract upgrade patch, please backup all "
            "files and restore to factory default.");
        return kResultNoRoom;
    }
    SysVersionInfo sys = {};
    if (UPDTReadSysVersion("/", &sys, &result) != 0) return result;
    if (UPDTCheckVersion(&sys, patch, networkInstall, 0, &result) != 0) return result;

    if (strncmp(sys.unique, patch->unique, kUniqueSize - 1) != 0) {
        VLOG(LOG_ERR, "Org Unique = [%s], New Unique=[%s]", sys.unique, patch->unique);
        return kResultOtherModel;
    }
    if (int code = CheckVolumes(patch); code != 0) return code;
    if (!networkInstall) return 0;
    return CheckDiskSystem(patch, networkInstall);
}

} // namespace

int CheckPackageSize(const char* updateDir, int networkInstall, PatchVersionInfo* patch)
{
    if (!patch || !updateDir) return kResultPatchVersionBad;
    int result = Analyze(updateDir, networkInstall, patch);
    // The network installer may have mounted the disks' root partition; every way out
    // unmounts it, also when nothing is mounted.
    if (networkInstall) UPDTUmountRoot();
    return result;
}

int CheckPackageSize(int networkInstall, PatchVersionInfo* patch)
{
    return CheckPackageSize(UPDTUpdateDirPath(UPDTRunContext()), networkInstall, patch);
}
