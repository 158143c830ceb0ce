// boot_patch.cpp: replaces the boot images on the boot device's file system. The images are
// plain files at /tmp/bootmnt next to "checksum.velm", which the boot checks them against, so
// the install rebuilds that file from the package's own lines for the images it copies.
// Each image, and the checksum file last, is written to a new file beside the old one and
// renamed over it, so that a power cut leaves the old file or the new one, never a torn one.
// Values that are not our literals (staging volume, update directory) reach the shell quoted.
#define VLOG_MODULE "updater"

#include "bootmedia/boot_patch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bootmedia/checksum_file.h"
#include "bootmedia/patchinfo.h"
#include "helpers/command.h"
#include "helpers/scratch_file.h"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/shell_quote.h"
#include "helpers/unique.h"
#include "safe_dir.h"
#include "update_context.h"
#include "updater_lib.h"
#include "velm_bootlock.h"
#include "version.h"

using velm::base::CommandOptions;
using velm::base::CommandOutcome;
using velm::base::FileRewrite;
using velm::base::LineReader;
using velm::base::RunCommand;
using velm::base::ShellQuote;
using velm::base::UniqueFd;

namespace {

// The records of the layout in table order; a walk also stops at the first empty slot.
template <typename Fn> void ForEachRecord(PatchContext& plan, Fn&& fn)
{
    for (int i = 0; i < plan.count && i < kPatchSlots && plan.info[i].part[0]; ++i)
        fn(plan.info[i]);
}

std::string OnBootDevice(const char* file)
{
    return std::string(kBootMountPoint) + "/" + file;
}

std::string BackupDir(const UpdateContext& ctx)
{
    return std::string(ctx.settings.stagingVolume) + "/" + kBootBackupDir;
}

// A file of the update directory, by its absolute path (the commands run wherever).
std::string InUpdateDir(const UpdateContext& ctx, const char* file)
{
    return std::string(UPDTUpdateDirPath(ctx)) + "/" + file;
}

// Writes `line` and ends it with a newline if it has none, so that a last line without one
// does not run into the line written after it.
bool WriteLine(FileRewrite& rewrite, std::string_view line)
{
    if (!rewrite.write(line)) return false;
    return line.empty() || line.back() == '\n' || rewrite.write("\n");
}

} // namespace

int VELMBootInitPatch(UpdateContext& ctx)
{
    const char* const func = __func__; // inside the walk __func__ would name the lambda
    const int updateDir = UPDTUpdateDirFd(ctx);
    if (updateDir < 0) return -1;
    int rc = 0;
    ForEachRecord(ctx.plan, [&](PATCHINFO& rec) {
        if (rc != 0) return;
        struct stat st;
        if (fstatat(updateDir, rec.file, &st, 0) == 0) {
            rec.fneedupdate = 1;
            return;
        }
        if (errno != ENOENT) {
            syslog(LOG_ERR, "%s(%d): failed to stat file %s", func, __LINE__, rec.file);
            rc = -1;
            return;
        }
        rec.fneedupdate = 0;
        if (rec.required == 1) {
            VLOG(LOG_ERR, "Lake of %s for upgrade", rec.file);
            rc = -1;
            return;
        }
        std::string onDevice = OnBootDevice(rec.file);
        if (stat(onDevice.c_str(), &st) != 0 && errno != ENOENT) {
            VLOG(LOG_ERR, "Failed to stat file %s", onDevice.c_str());
            rc = -1;
        }
    });
    return rc;
}

namespace {

// The image backup directory on the staging volume, opened through the run's descriptor of
// the volume: a directory of root's alone, so that nobody can plant a link inside it.
UniqueFd OpenBackupDir(UpdateContext& ctx)
{
    const int volume = UPDTStagingVolumeFd(ctx);
    if (volume < 0) return UniqueFd();
    return updt::OpenPrivateDirAt(volume, kBootBackupDir);
}

// Saves `file` of the boot device in the backup directory, created afresh there (a file
// left there is replaced, never written through). A file the device does not hold, when
// `absentIsFine`, leaves no saved copy either: one that an earlier run saved is removed, so
// that a restore removes the file again instead of putting back someone else's.
bool SaveFromDevice(int backupDir, const char* file, bool absentIsFine)
{
    std::string source = OnBootDevice(file);
    UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in && errno == ENOENT && absentIsFine) return updt::RemoveTreeAt(backupDir, file);
    UniqueFd out;
    return in && (out = updt::CreateFileAt(backupDir, file, 0644)) &&
           updt::CopyFd(in.get(), out.get()) && fsync(out.get()) == 0;
}

constexpr int kRestoreAttempts = 3; // writes of one saved file before the restore gives up

// Writes `bytes` over `path` on the boot device, synced, and reads the file back: true when
// it then holds exactly those bytes.
bool WriteAndReadBack(const std::string& path, const std::string& bytes)
{
    UniqueFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out || !velm::base::WriteAll(out.get(), bytes) || fsync(out.get()) != 0) return false;
    out.reset();
    UniqueFd back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string read;
    return back && velm::base::ReadAll(back.get(), &read) && read == bytes;
}

// Puts the saved copy of `file` back on the boot device, each write checked by reading it
// back. Only a regular file of root's counts as a saved copy: the volume is shared, and
// whatever else stands under the name must not reach the boot device. Without one the file
// is removed from the device: an image that cannot be put back must not stay half-installed.
bool PutBackOnDevice(int backupDir, const char* file)
{
    std::string onDevice = OnBootDevice(file);
    UniqueFd saved;
    struct stat st;
    if (backupDir >= 0) saved.reset(openat(backupDir, file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    bool usable = saved && fstat(saved.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
    if (!usable) return unlink(onDevice.c_str()) == 0 || errno == ENOENT;
    std::string bytes;
    if (!velm::base::ReadAll(saved.get(), &bytes)) return false;
    for (int attempt = 0; attempt < kRestoreAttempts; ++attempt) {
        if (WriteAndReadBack(onDevice, bytes)) return true;
        VLOG(LOG_ERR, "read-back of restored %s differs or failed, attempt %d [%m]", file, attempt);
    }
    return false;
}

// The name a new file is written under beside `file` on the boot device before it replaces
// it: hidden, and never one of the layout's names.
std::string NewBesideOnDevice(const char* file)
{
    return std::string(kBootMountPoint) + "/." + file + ".new";
}

// Whether the boot device has room for `bytes` more beside what it holds, with a block to
// spare for the directory and the file system's own bookkeeping.
bool RoomOnDevice(uint64_t bytes)
{
    struct statvfs fs {};
    if (statvfs(kBootMountPoint, &fs) != 0 || fs.f_frsize == 0) return false;
    const uint64_t block = fs.f_frsize;
    const uint64_t needed = (bytes + block - 1) / block + 1;
    return uint64_t{fs.f_bavail} >= needed;
}

// Puts `source` on the boot device as `file` so that a power cut leaves either the old file
// or the new one: `copy` (which writes `source` to the path it is given) writes a new file
// beside the old one, which is synced, renamed over the old name, and the directory synced.
// Where the device has no room for both, or the new file cannot be completed there, `copy`
// writes over the old file (logged), as an install always did. True when the device holds
// the new file under its name.
template <typename Copy>
bool ReplaceOnDevice(const std::string& source, const char* file, Copy&& copy)
{
    const std::string target = OnBootDevice(file);
    const std::string beside = NewBesideOnDevice(file);
    unlink(beside.c_str()); // a new file left by an interrupted run
    struct stat st {};
    const bool room =
        stat(source.c_str(), &st) == 0 && RoomOnDevice(static_cast<uint64_t>(st.st_size));
    if (room && copy(beside)) {
        UniqueFd written(open(beside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd dir(open(kBootMountPoint, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (written && dir && fsync(written.get()) == 0 &&
            rename(beside.c_str(), target.c_str()) == 0) {
            if (fsync(dir.get()) == 0) return true;
            VLOG(LOG_ERR, "Failed to sync %s after replacing %s [%m]", kBootMountPoint, file);
            return false;
        }
        VLOG(LOG_ERR, "Failed to replace %s by %s [%m]", target.c_str(), beside.c_str());
    }
    unlink(beside.c_str());
    VLOG(LOG_ERR,
         "no room on the boot device for a new %s beside the old one: copying it over the "
         "old one",
         file);
    return copy(target);
}

} // namespace

int VELMBootBackupImages(UpdateContext& ctx)
{
    UniqueFd backupDir = OpenBackupDir(ctx);
    if (!backupDir) {
        VLOG(LOG_ERR, "fail to create %s.", kBootBackupDir);
        return -1;
    }
    auto failed = [&](const char* file) {
        VLOG(LOG_ERR, "fail to backup images. cp -f %s %s/%s", OnBootDevice(file).c_str(),
             BackupDir(ctx).c_str(), file);
        return -1;
    };
    int rc = 0;
    ForEachRecord(ctx.plan, [&](const PATCHINFO& rec) {
        if (rc != 0 || rec.fneedupdate != 1) return;
        if (!SaveFromDevice(backupDir.get(), rec.file, false) && rec.required == 1)
            rc = failed(rec.file);
    });
    // The checksum file goes with the images it describes: images put back under the new
    // file's lines would fail the boot's check.
    if (rc == 0 && !SaveFromDevice(backupDir.get(), kBootChecksumFile, true))
        rc = failed(kBootChecksumFile);
    return rc;
}

int VELMBootInstallPatch(UpdateContext& ctx, int bootImagesOnly)
{
    SysVersionInfo sys{};
    PatchVersionInfo patch{};
    int result = 0;
    if (UPDTReadSysVersion("/", &sys, &result) != 0) {
        VLOG(LOG_ERR, "Failed to get sys (/) info");
        return result ? result : -1; // a failure is never 0
    }
    if (UPDTReadPatchVersion(UPDTUpdateDirPath(ctx), &patch, &result) != 0) {
        VLOG(LOG_ERR, "Failed to get patch (%s) info", UPDTUpdateDirPath(ctx));
        return result ? result : -1;
    }

    // The package's lines for the images are gathered in a scratch file in /tmp, readable like
    // the checksum file it becomes.
    std::optional<velm::base::ScratchFile> scratch;
    if (!bootImagesOnly) {
        scratch.emplace(std::string("/tmp/") + kBootChecksumFile + ".tmp.", 0644);
        if (!scratch->ok()) {
            VLOG(LOG_ERR, "Failed to open %s [%m]", "/tmp");
            return -1;
        }
    }
    const std::string deviceChecksum = OnBootDevice(kBootChecksumFile);
    const std::string packageChecksum = InUpdateDir(ctx, kBootChecksumFile);

    int rc = 0;
    ForEachRecord(ctx.plan, [&](const PATCHINFO& rec) {
        if (rc != 0 || rec.fneedupdate != 1 || strcmp(rec.file, kBootChecksumFile) == 0) return;
        if (!bootImagesOnly) {
            // Every line of the package's checksum file that names the image.
            std::string cmd = "/bin/grep -i " + ShellQuote(rec.file) + " " +
                              ShellQuote(kBootChecksumFile) + " >> " + ShellQuote(scratch->path());
            CommandOptions toScratch;
            toScratch.stdoutFd = scratch->fd(); // appended in turn: the offset is shared
            if (!RunCommand({"/bin/grep", "-i", rec.file, packageChecksum}, toScratch)
                     .succeeded()) {
                VLOG(LOG_ERR, "Fail to get checksum. [%s]", cmd.c_str());
                rc = -1;
                return;
            }
        } else if (sys.buildNumber == patch.buildNumber) {
            if (UPDTReplaceLineByPattern(packageChecksum.c_str(), deviceChecksum.c_str(),
                                         rec.file) != 0) {
                VLOG(LOG_ERR, "Fail to get update [%s] to checksum.velm.", rec.file);
                rc = -1;
                return;
            }
        }
        const std::string image = InUpdateDir(ctx, rec.file);
        if (!ReplaceOnDevice(image, rec.file, [&](const std::string& to) {
                return RunCommand({"/bin/cp", "-f", image, to}).succeeded();
            })) {
            VLOG(LOG_ERR, "fail to install patch.");
            rc = -1;
        }
    });
    if (rc != 0) return rc;

    // The checksum file last, replaced the same way: until it is, the boot checks the new
    // images against the old lines and a verification installs again.
    if (!bootImagesOnly &&
        !ReplaceOnDevice(scratch->path(), kBootChecksumFile, [&](const std::string& to) {
            std::string cmd = "/bin/cp -f " + ShellQuote(scratch->path()) + " " + ShellQuote(to);
            int ret = UPDTExecute(cmd.c_str());
            if (ret != 0) VLOG(LOG_ERR, "Cmd [%s] fail, ret = %d [%m]", cmd.c_str(), ret);
            return ret == 0;
        }))
        return -1;
    const char* sync = "/bin/sync";
    CommandOutcome synced = RunCommand({sync});
    if (!synced.succeeded()) {
        VLOG(LOG_ERR, "Cmd [%s] fail, ret = %d", sync, synced.ShellStatus());
        return -1;
    }
    return 0;
}

int UPDTReplaceLineByPattern(const char* source, const char* target, const char* pattern)
{
    if (!source || !target || !pattern) {
        VLOG(LOG_ERR, "Bad parameter");
        return -1;
    }
    UniqueFd src(open(source, O_RDONLY | O_CLOEXEC));
    if (!src) {
        VLOG(LOG_ERR, "Failed to open %s [%m]", source);
        return -1;
    }
    LineReader reader(src.get());
    std::string_view found;
    if (!reader.nextContaining(pattern, found)) {
        VLOG(LOG_ERR, "Pattern [%s] doesn't present in [%s]", pattern, source);
        return -1;
    }
    const std::string replacement(found);

    // The target is the boot device's checksum file, which the boot reads: it is replaced
    // through the one atomic rewrite, so that it is never seen half-written.
    FileRewrite rewrite;
    if (!rewrite.open(target)) {
        VLOG(LOG_ERR, "Failed to open %s [%m]", target);
        return -1;
    }
    // The new line takes the place of the first line it replaces: a summary line further
    // down covers only the data lines above it, and a line moved below it would leave the
    // file failing its own check. Without a line to replace it is appended.
    bool placed = false;
    bool written = true;
    for (std::string_view line : rewrite.lines()) {
        if (line.find(pattern) != std::string_view::npos) {
            if (placed) continue;
            placed = true;
            line = replacement;
        }
        if (!(written = WriteLine(rewrite, line))) break;
    }
    if (!written || (!placed && !WriteLine(rewrite, replacement)) || !rewrite.commit()) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to write %s ", target);
        return -1;
    }
    return 0;
}

int VELMBootVerifyPatch()
{
    if (VELMBootChecksumVerify(kBootMountPoint) != 0) {
        VLOG_AT(LOG_ERR, "fail to copy checksum file.");
        return -1;
    }
    return 0;
}

int VELMBootRestoreImages(UpdateContext& ctx)
{
    UniqueFd backupDir = OpenBackupDir(ctx);
    int rc = 0;
    auto putBack = [&](const char* file) {
        if (PutBackOnDevice(backupDir.get(), file)) return;
        VLOG(LOG_ERR, "Restore [%s] fail, remove it from velmboot", file);
        rc = -1;
    };
    ForEachRecord(ctx.plan, [&](const PATCHINFO& rec) {
        if (rec.fneedupdate == 1) putBack(rec.file);
    });
    // Last, once the images are back: the device's checksum file then describes them again
    // (a device without one before the run is left without one).
    putBack(kBootChecksumFile);
    return rc;
}

namespace {

constexpr const char* kInstallMark = "installing"; // in velmb@ckup, beside the saved files

// The backup directory as it stands, not made when missing: root's alone, else none.
UniqueFd FindBackupDir(UpdateContext& ctx)
{
    const int volume = UPDTStagingVolumeFd(ctx);
    if (volume < 0) return UniqueFd();
    UniqueFd dir(openat(volume, kBootBackupDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0)
        return UniqueFd();
    return dir;
}

} // namespace

bool UPDTBootSetInstallMark(UpdateContext& ctx, bool set)
{
    UniqueFd dir = set ? OpenBackupDir(ctx) : FindBackupDir(ctx);
    if (!dir) return !set;
    if (set) {
        UniqueFd mark = updt::CreateFileAt(dir.get(), kInstallMark, 0600);
        if (!mark || fsync(mark.get()) != 0) return false;
    } else if (unlinkat(dir.get(), kInstallMark, 0) != 0) {
        if (errno != ENOENT) return false;
    }
    return fsync(dir.get()) == 0;
}

int UPDTBootRecoverInterruptedInstall(UpdateContext& ctx)
{
    UniqueFd dir = FindBackupDir(ctx);
    struct stat st;
    if (!dir || fstatat(dir.get(), kInstallMark, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != 0)
        return 0;
    VLOG(LOG_ERR, "restoring the boot images left by an interrupted update from %s",
         BackupDir(ctx).c_str());
    // The mark is made only after every image of the layout (all required) was saved.
    ForEachRecord(ctx.plan, [](PATCHINFO& rec) { rec.fneedupdate = 1; });
    bool restored = UPDTBootRestoreUnderLock(ctx) == 0;
    ForEachRecord(ctx.plan, [](PATCHINFO& rec) { rec.fneedupdate = 0; });
    return restored && UPDTBootSetInstallMark(ctx, false) ? 1 : -1;
}

int UPDTBootRestoreUnderLock(UpdateContext& ctx)
{
    BootMount mount = BootMount::Take();
    if (!mount) {
        VLOG(LOG_ERR, "fail to unlock boot partition");
        return -1;
    }
    int rc = VELMBootRestoreImages(ctx);
    if (!mount.Release()) VLOG(LOG_ERR, "fail to lock boot partition");
    return rc;
}

BootMount BootMount::Take()
{
    BootMount mount;
    mount.held_ = VELMBootPartitionUnlock() == 0;
    return mount;
}

bool BootMount::Release()
{
    if (!std::exchange(held_, false)) return true;
    return VELMBootPartitionLock() == 0;
}

// The fixed-signature forms, on the context of the process's run.

int VELMBootInitPatch()
{
    return VELMBootInitPatch(UPDTRunContext());
}

int VELMBootBackupImages()
{
    return VELMBootBackupImages(UPDTRunContext());
}

int VELMBootInstallPatch(int bootImagesOnly)
{
    return VELMBootInstallPatch(UPDTRunContext(), bootImagesOnly);
}

int VELMBootRestoreImages()
{
    return VELMBootRestoreImages(UPDTRunContext());
}
