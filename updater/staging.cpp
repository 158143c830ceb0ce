// staging.cpp: leaves the payloads of the package where the next start-up installs them:
// the root-file-system archive (unpacked when the staging volume has room, else moved),
// the packages and the index database on the staging volume, and the system patch files
// on the disks' root partition. Only the archive is essential; everything else is logged
// and the run goes on.
#define VLOG_MODULE "updater"
#include "internal/errors.h"
#include "internal/shell_quote.h"
#include "internal/unique.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "run_settings.h"
#include "staging.h"
#include "status.h"
#include "updater_lib.h"
#include "velm_volume.h"
#include "vlibc_proc.h"

using vlibc::internal::ShellQuote;
using vlibc::internal::UniqueFd;

namespace {

constexpr int64_t kStagingSpareKB = 10240;

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string UpdateDir()
{
    return gRunSettings.updateDir[0] ? gRunSettings.updateDir : ".";
}
std::string Volume()
{
    return gRunSettings.stagingVolume;
}

bool ShouldUnpack(const PatchVersionInfo* patch)
{
    int64_t total = patch->extractSize + patch->packageExtractSize + patch->indexdbExtractSize;
    if (total <= 0) {
        VLOG(LOG_ERR, "Bad parameters %lld", static_cast<long long>(total));
        return false;
    }
    struct statfs st;
    if (statfs(gRunSettings.stagingVolume, &st) != 0) {
        VLOG(LOG_ERR, "Failed to statfs %s [%m]", gRunSettings.stagingVolume);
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

// Waits up to `ms` milliseconds for the end of the child that holds the write end of the
// pipe whose read end is `exitWatch`: true as soon as the pipe has closed (the child has
// ended), false when the time ran out. Without such a pipe (-1) it sleeps the whole time.
bool WaitForChildEnd(int exitWatch, int ms)
{
    if (exitWatch < 0) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        return false;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int left = ms; left > 0;) {
        pollfd fd{exitWatch, POLLIN, 0};
        int rc = poll(&fd, 1, left);
        if (rc > 0) return true; // end of file: nobody holds the write end any longer
        if (rc == 0 || errno != EINTR) return false;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        left = ms - static_cast<int>(elapsed);
    }
    return false;
}

// Unpacks in a child and reports progress once a second until the child has ended. The
// child holds the write end of a pipe, closed on exec, that no grandchild keeps: the pipe
// closes exactly when the child ends, and the wait wakes then instead of sleeping out the
// second.
bool Unpack(const PatchVersionInfo* patch)
{
    VLOG(LOG_ERR, "Decompress hda1.tgz to VelmUpgrade.tar");
    std::string source = UpdateDir() + "/hda1.tgz";
    std::string target = Volume() + "/VelmUpgrade.tar";
    // The staging volume is a shared volume: the target is created here, exclusively and
    // without following a link that someone may have planted under its name, and becomes
    // the command's standard output (rather than the shell's "> target", which follows it).
    std::string cmd = "/usr/bin/xz -cd " + ShellQuote(source);
    std::string shown = cmd + " > " + ShellQuote(target);

    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1; // then the wait sleeps
    UniqueFd exitWatch(ends[0]), childEnd(ends[1]);
    pid_t pid = VLIBCProcFork();
    if (pid < 0) {
        VLOG(LOG_ERR, "VLIBCProcFork fail[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrGetFile(),
             VLIBCErrGetLine());
        return false;
    }
    if (pid == 0) {
        exitWatch.reset();
        unlink(target.c_str());
        int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || UPDTExecute(cmd.c_str()) != 0) {
            VLOG(LOG_ERR, "UPDTExecute(%s) fail.", shown.c_str());
            _exit(1);
        }
        _exit(0);
    }
    childEnd.reset();
    for (;;) {
        int status = 0;
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0; // a signal fails
        if (ended < 0 && errno != EINTR) return false; // the child cannot be watched any longer
        struct stat st;
        int64_t bytes = stat(target.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        UPDTSetProgress('C', UPDTStagingProgress(bytes, patch->extractSize));
        if (WaitForChildEnd(exitWatch.get(), 1000)) {
            // The pipe closes as the child exits, a moment before it can be reaped.
            while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
}

bool Move()
{
    VLOG(LOG_ERR, "Move hda1.tgz to VelmUpgrade.tar.gz");
    std::string cmd = "/bin/mv -f " + ShellQuote(UpdateDir() + "/hda1.tgz") + " " +
                      ShellQuote(Volume() + "/VelmUpgrade.tar.gz");
    if (UPDTExecute(cmd.c_str()) != 0) {
        VLOG(LOG_ERR, "UPDTExecute(%s) fail.", cmd.c_str());
        return false;
    }
    return true;
}

int ArchiveFailed()
{
    for (const char* name : {"/VelmUpgrade.tar", "/VelmUpgrade.tar.gz"}) {
        std::string path = Volume() + name;
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            VLOG(LOG_ERR, "unlink %s fail [%m]", path.c_str());
    }
    std::string packages = Volume() + "/VelmUpgradePackages";
    if (Exists(packages) && VLIBCExec("/bin/rm", "-rf", packages.c_str(), nullptr, nullptr) != 0)
        VLOG(LOG_ERR, "remove %s fail [%m]", packages.c_str());
    VLOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
    return kStagingFailed;
}

void MovePayload(const char* name, const char* stagedName)
{
    if (!Exists(UpdateDir() + "/" + name)) return;
    std::string staged = Volume() + "/" + stagedName;
    // A directory staged by an earlier run that never reached the next start-up would take
    // the new payload inside it ("mv" into a directory); it is replaced instead.
    struct stat st;
    if (lstat(staged.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        VLIBCExec("/bin/rm", "-rf", staged.c_str(), nullptr, nullptr) != 0)
        VLOG(LOG_ERR, "remove %s fail [%m]", staged.c_str());
    std::string cmd =
        "/bin/mv -f " + ShellQuote(UpdateDir() + "/" + name) + " " + ShellQuote(staged);
    if (UPDTExecute(cmd.c_str()) != 0)
        VLOG(LOG_ERR, "mv %s to %s/%s fail.", name, gRunSettings.stagingVolume, stagedName);
}

// Copies the system patch files into the root partition's patch directory; files are
// named relative to the update directory (the current directory).
void CopyPatchFiles(const char (*files)[kPatchFileNameSize], int count)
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
            if (stat(files[i], &st) != 0) {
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
    errno = 0;
    status = UPDTShellStatus(("/bin/mkdir -p " + ShellQuote(patchDir)).c_str());
    if (status != 0 && errno != EEXIST) {
        // Without the directory "cp -f file dir" would write every file over one file of
        // the directory's name: the step ends here.
        VLOG(LOG_ERR, "fail to create velm boot folder (%s). WEXITSTATUS()=%d", patchDir, status);
        VLOG(LOG_ERR, "fail to make velm boot folder (%s).", patchDir);
        return;
    }
    for (int i = 0; i < count; ++i) {
        status = UPDTShellStatus(
            ("/bin/cp -f " + ShellQuote(files[i]) + " " + ShellQuote(patchDir)).c_str());
        if (status != 0) {
            VLOG(LOG_ERR, "fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d",
                 files[i], patchDir, status);
            VLOG(LOG_ERR, "fail to back up image to %s", patchDir);
            return;
        }
    }
    VLOG(LOG_ERR, "successfully backup image for System Migration in path (%s).", patchDir);
}

void StagePatchFiles()
{
    char names[1024];
    int count = 0;
    if (system_patch_file_get(names, sizeof(names), &count) != 0) {
        VLOG(LOG_ERR, "fail to get system patch file names");
        return;
    }
    char device[32] = "";
    disk_sys_device_path_get(device, sizeof(device));
    if (UPDTMountRoot(device) != 0) {
        VLOG(LOG_ERR, "fail to mount root partition at %s", kTmpRoot);
    } else {
        CopyPatchFiles(reinterpret_cast<const char(*)[kPatchFileNameSize]>(names), count);
    }
    UPDTUmountRoot();
}

} // namespace

bool UPDTStagingHasRoom(int64_t totalKB, int64_t freeKB)
{
    return totalKB > 0 && totalKB + (kStagingSpareKB - 1) < freeKB;
}

int UPDTStagingProgress(int64_t targetBytes, int64_t extractSizeKB)
{
    int64_t percent = extractSizeKB == 0 ? 0 : (targetBytes / 1024) * 100 / extractSizeKB;
    return static_cast<int>(static_cast<double>(percent) * 0.7);
}

int UPDTStagePayloads(const PatchVersionInfo* patch, int decompress)
{
    if (!patch) return kStagingFailed;
    if (Exists(UpdateDir() + "/hda1.tgz")) {
        bool unpack = decompress || ShouldUnpack(patch);
        if (!(unpack ? Unpack(patch) : Move())) return ArchiveFailed();
    }
    UPDTSetProgress('C', 70);
    MovePayload("packages", "VelmUpgradePackages");
    MovePayload("indexdb.tgz", "VelmUpgradeIndexdb.tgz");
    StagePatchFiles();
    return 0;
}
