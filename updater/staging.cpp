// staging.cpp: leaves the payloads of the package where the next start-up installs them:
// the root-file-system archive (unpacked when the staging volume has room, else moved),
// the packages and the index database on the staging volume, and the system patch files
// on the disks' root partition. Only the archive is essential; everything else is logged
// and the run goes on.
#define VLOG_MODULE "updater"
#include "helpers/command.h"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"
#include "helpers/unique.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "root_mount.h"
#include "safe_dir.h"
#include "staging.h"
#include "status.h"
#include "update_context.h"
#include "updater_lib.h"
#include "velm_volume.h"

using velm::base::CommandOptions;
using velm::base::CommandOutcome;
using velm::base::RunCommand;
using velm::base::ShellQuote;
using velm::base::UniqueFd;

namespace {

constexpr int64_t kStagingSpareKB = 10240;

// The two directories the staging works in, both held by the run's context: the update
// directory and the staging volume, which users can write to. Every name on the volume is
// reached through its descriptor (safe_dir.h); the paths are for the log lines and the
// commands.
struct StagingDirs {
    UpdateContext* ctx = nullptr; // whose reporter takes the progress records
    int update = -1;
    int volume = -1;
    std::string updatePath;
    std::string volumePath;
};

bool ShouldUnpack(const StagingDirs& dirs, const PatchVersionInfo* patch)
{
    int64_t total = patch->extractSize + patch->packageExtractSize + patch->indexdbExtractSize;
    if (total <= 0) {
        VLOG(LOG_ERR, "Bad parameters %lld", static_cast<long long>(total));
        return false;
    }
    struct statfs st;
    if (fstatfs(dirs.volume, &st) != 0) {
        VLOG(LOG_ERR, "Failed to statfs %s [%m]", dirs.volumePath.c_str());
        return false;
    }
    int64_t freeKB = static_cast<int64_t>(static_cast<uint64_t>(st.f_bsize) * st.f_bavail / 1024);
    if (!UPDTStagingHasRoom(total, freeKB)) {
        VLOG(LOG_ERR, "Require %llu KB > free space %llu KB",
             static_cast<unsigned long long>(total + kStagingSpareKB),
             static_cast<unsigned long long>(freeKB));
        return false;
    }
    return true;
}

// Whether the update directory holds `name` (a link counts as itself, not its target).
bool InUpdateDir(const StagingDirs& dirs, const char* name)
{
    struct stat st;
    return fstatat(dirs.update, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Clears a staged name of the volume for the new payload: root's file or link there is
// removed (a link itself, never its target), root's directory with everything below it,
// without following links. Another user's is left as it is and the name is not taken.
bool ClearStagedName(const StagingDirs& dirs, const char* name)
{
    unsigned uid = 0;
    if (updt::ForeignAt(dirs.volume, name, &uid)) {
        VLOG(LOG_ERR, "%s/%s belongs to another user (uid %u), not removed",
             dirs.volumePath.c_str(), name, uid);
        return false;
    }
    if (updt::RemoveTreeAt(dirs.volume, name)) return true;
    VLOG(LOG_ERR, "remove %s/%s fail [%m]", dirs.volumePath.c_str(), name);
    return false;
}

// Unpacks with xz and reports progress about once a second while it runs.
bool Unpack(const StagingDirs& dirs, const PatchVersionInfo* patch)
{
    VLOG(LOG_ERR, "Decompress hda1.tgz to VelmUpgrade.tar");
    std::string source = dirs.updatePath + "/hda1.tgz";
    std::string target = dirs.volumePath + "/" + kStagedArchive;
    // The target is created here, exclusively and without following a link that someone
    // may have planted under its name, and becomes the command's standard output (rather
    // than the shell's "> target", which follows it). The log shows the command as a shell
    // line would read.
    std::string shown = "/usr/bin/xz -cd " + ShellQuote(source) + " > " + ShellQuote(target);
    UniqueFd out;
    if (ClearStagedName(dirs, kStagedArchive))
        out = updt::CreateFileAt(dirs.volume, kStagedArchive, 0644);
    if (!out) {
        VLOG(LOG_ERR, "UPDTExecute(%s) fail.", shown.c_str());
        return false;
    }

    CommandOptions options;
    options.quiet = true;
    options.stdoutFd = out.get();
    options.whileRunning = [&] {
        struct stat st;
        int64_t bytes = fstat(out.get(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        UPDTReportProgress(*dirs.ctx, 'C', UPDTStagingProgress(bytes, patch->extractSize));
    };
    CommandOutcome outcome = RunCommand({"/usr/bin/xz", "-cd", source}, options);
    if (outcome.succeeded()) return true; // a signal fails
    VLOG(LOG_ERR, "failed to execute cmd=[%s], %s", shown.c_str(), outcome.Describe().c_str());
    VLOG(LOG_ERR, "UPDTExecute(%s) fail.", shown.c_str());
    return false;
}

// Moves a payload of the update directory onto the staging volume. The command named in
// the log is the one the move stands for.
bool MovePayloadAt(const StagingDirs& dirs, const char* name, const char* stagedName)
{
    return dirs.volume >= 0 && ClearStagedName(dirs, stagedName) &&
           updt::MoveAt(dirs.update, name, dirs.volume, stagedName);
}

bool Move(const StagingDirs& dirs)
{
    VLOG(LOG_ERR, "Move hda1.tgz to VelmUpgrade.tar.gz");
    std::string cmd = "/bin/mv -f " + ShellQuote(dirs.updatePath + "/hda1.tgz") + " " +
                      ShellQuote(dirs.volumePath + "/VelmUpgrade.tar.gz");
    if (!MovePayloadAt(dirs, "hda1.tgz", kStagedArchiveGz)) {
        VLOG(LOG_ERR, "UPDTExecute(%s) fail.", cmd.c_str());
        return false;
    }
    return true;
}

int ArchiveFailed(const StagingDirs& dirs)
{
    // Root's partial or stale files go; another user's are left (and logged).
    if (dirs.volume >= 0) {
        for (const char* name : {kStagedArchive, kStagedArchiveGz}) {
            if (updt::ForeignAt(dirs.volume, name)) continue;
            if (!updt::RemoveTreeAt(dirs.volume, name))
                VLOG(LOG_ERR, "unlink %s/%s fail [%m]", dirs.volumePath.c_str(), name);
        }
        if (!updt::ForeignAt(dirs.volume, kStagedPackages) &&
            !updt::RemoveTreeAt(dirs.volume, kStagedPackages))
            VLOG(LOG_ERR, "remove %s/%s fail [%m]", dirs.volumePath.c_str(), kStagedPackages);
    }
    VLOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
    return kResultStagingFailed;
}

void MovePayload(const StagingDirs& dirs, const char* name, const char* stagedName)
{
    if (!InUpdateDir(dirs, name)) return;
    if (!MovePayloadAt(dirs, name, stagedName))
        VLOG(LOG_ERR, "mv %s to %s/%s fail.", name, dirs.volumePath.c_str(), stagedName);
}

// Copies the system patch files (named relative to the update directory) into the root
// partition's patch directory.
void CopyPatchFiles(const StagingDirs& dirs, const char (*files)[kPatchFileNameSize], int count)
{
    char patchDir[1024];
    snprintf(patchDir, sizeof(patchDir), "%s%s", kTmpRoot, kPatchDir);

    struct statfs fs;
    if (statfs(kTmpRoot, &fs) != 0) {
        VLOG(LOG_ERR, "failed to statfs %s", kTmpRoot);
        VLOG(LOG_ERR, "not enough space for backup velm image.");
    } else {
        int64_t room = static_cast<int64_t>(static_cast<uint64_t>(fs.f_bsize) * fs.f_bavail);
        for (int i = 0; i < count; ++i) {
            struct stat st;
            if (fstatat(dirs.update, files[i], &st, 0) != 0) {
                VLOG(LOG_ERR, "can't stat file %s", files[i]);
                break;
            }
            room -= static_cast<int64_t>(st.st_blocks) * 512;
        }
        if (room < 0) VLOG(LOG_ERR, "not enough space.");
    }

    int status = UPDTShellStatus(("/bin/rm -rf " + ShellQuote(patchDir)).c_str());
    if (status != 0)
        VLOG(LOG_ERR, "fail to clear velm boot folder (%s). WEXITSTATUS()=%d", patchDir, status);
    // "mkdir -p" succeeds on a directory that exists: any other status is a failure.
    status = UPDTShellStatus(("/bin/mkdir -p " + ShellQuote(patchDir)).c_str());
    if (status != 0) {
        // Without the directory "cp -f file dir" would write every file over one file of
        // the directory's name: the step ends here.
        VLOG(LOG_ERR, "fail to create velm boot folder (%s). WEXITSTATUS()=%d", patchDir, status);
        VLOG(LOG_ERR, "fail to make velm boot folder (%s).", patchDir);
        return;
    }
    for (int i = 0; i < count; ++i) {
        status = UPDTShellStatus(("/bin/cp -f " + ShellQuote(dirs.updatePath + "/" + files[i]) +
                                  " " + ShellQuote(patchDir))
                                     .c_str());
        if (status != 0) {
            VLOG(LOG_ERR, "fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d",
                 files[i], patchDir, status);
            VLOG(LOG_ERR, "fail to back up image to %s", patchDir);
            return;
        }
    }
    VLOG(LOG_ERR, "successfully backup image for System Migration in path (%s).", patchDir);
}

void StagePatchFiles(const StagingDirs& dirs)
{
    char names[1024];
    int count = 0;
    if (system_patch_file_get(names, sizeof(names), &count) != 0) {
        VLOG(LOG_ERR, "fail to get system patch file names");
        return;
    }
    RootMount root;
    if (root.mounted())
        CopyPatchFiles(dirs, reinterpret_cast<const char(*)[kPatchFileNameSize]>(names), count);
}

} // namespace

bool UPDTStagingHasRoom(int64_t totalKB, int64_t freeKB)
{
    int64_t needed = 0;
    return totalKB > 0 && !__builtin_add_overflow(totalKB, kStagingSpareKB - 1, &needed) &&
           needed < freeKB;
}

int UPDTStagingProgress(int64_t targetBytes, int64_t extractSizeKB)
{
    int64_t percent = extractSizeKB == 0 ? 0 : (targetBytes / 1024) * 100 / extractSizeKB;
    return static_cast<int>(static_cast<double>(percent) * 0.7);
}

int UPDTStagePayloads(UpdateContext& ctx, const PatchVersionInfo* patch, int decompress)
{
    if (!patch) return kResultStagingFailed;
    StagingDirs dirs;
    dirs.ctx = &ctx;
    dirs.updatePath = UPDTUpdateDirPath(ctx);
    dirs.volumePath = ctx.settings.stagingVolume;
    dirs.update = UPDTUpdateDirFd(ctx);
    if (dirs.update < 0) return ArchiveFailed(dirs);
    dirs.volume = UPDTStagingVolumeFd(ctx);
    if (InUpdateDir(dirs, "hda1.tgz")) {
        if (dirs.volume < 0) return ArchiveFailed(dirs);
        bool unpack = decompress || ShouldUnpack(dirs, patch);
        // The start-up that installs the staged system takes the archive under either name:
        // one that an earlier run (or anyone) left under the other name could be installed
        // in place of the new one. It goes (a link itself, not its target); when it cannot,
        // the archive counts as not staged.
        if (!(unpack ? Unpack(dirs, patch) : Move(dirs)) ||
            !ClearStagedName(dirs, unpack ? kStagedArchiveGz : kStagedArchive))
            return ArchiveFailed(dirs);
    }
    UPDTReportProgress(ctx, 'C', 70);
    MovePayload(dirs, "packages", kStagedPackages);
    MovePayload(dirs, "indexdb.tgz", kStagedIndexdb);
    StagePatchFiles(dirs);
    return 0;
}

int UPDTCheckStagingNames(UpdateContext& ctx)
{
    const int volume = UPDTStagingVolumeFd(ctx);
    if (volume < 0) return 0;
    for (const char* name : {kStagedArchive, kStagedArchiveGz, kStagedPackages, kStagedIndexdb}) {
        unsigned uid = 0;
        if (!updt::ForeignAt(volume, name, &uid)) continue;
        std::string path = std::string(ctx.settings.stagingVolume) + "/" + name;
        VLOG(LOG_ERR,
             "%s belongs to another user (uid %u) and stands where the update stages its files: "
             "it is not removed; move or remove it, then run the update again",
             path.c_str(), uid);
        std::string text = path + " belongs to another user and is in the way of the update. "
                                  "Please move or remove it, then update again.";
        UPDTSetExtraMessage(text.c_str());
        return kResultStagingFailed;
    }
    return 0;
}

int UPDTStagePayloads(const PatchVersionInfo* patch, int decompress)
{
    return UPDTStagePayloads(UPDTRunContext(), patch, decompress);
}
