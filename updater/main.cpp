// main.cpp: the updater program. The appliance starts it in one of three modes: the update
// run (from inside an unpacked update package), the configuration upgrade (-c with -p, from
// the boot scripts) and the disk version check (-d, from the network installer). The exit
// status is the run's result code, which the caller maps to a message key (status.h);
// progress, message key and update log are what the update front end shows meanwhile.
#define VLOG_MODULE "updater"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "bootmedia/boot_patch.h"
#include "bootmedia/flash_engine.h"
#include "bootmedia/flash_plan.h"
#include "bootmedia/patchinfo.h"
#include "capacity.h"
#include "configupdate/configupdate.h"
#include "internal/command.h"
#include "internal/errors.h"
#include "internal/unique.h"
#include "run_settings.h"
#include "staging.h"
#include "status.h"
#include "updater_lib.h"
#include "velmsdk.h"
#include "version.h"
#include "vlibc.h"

using vlibc::internal::CommandOutcome;
using vlibc::internal::RunCommand;

namespace {

// ---------------------------------------------------------------------------------------
// Banner and usage.

// The banner's two texts are kept in the program's data as words whose characters are
// stored offset by a small constant, and restored while printing.
constexpr unsigned kBannerShift = 5;

template <size_t N> struct ShiftedText {
    unsigned words[N - 1]{};
    static constexpr size_t length = N - 1;
    consteval ShiftedText(const char (&text)[N])
    {
        for (size_t i = 0; i + 1 < N; ++i)
            words[i] = static_cast<unsigned char>(text[i]) + kBannerShift;
    }
};

constexpr ShiftedText kBannerHead("VOM Update Utility ");
constexpr ShiftedText kBannerTail(" (c) firmware and config upgrade kit");
static_assert(kBannerHead.length == 19 && kBannerTail.length == 36);
constexpr int kBannerYear = 2012;

template <typename Text> void PrintShifted(const Text& text)
{
    for (unsigned word : text.words)
        putchar(static_cast<int>(word - kBannerShift));
}

void PrintUsage()
{
    PrintShifted(kBannerHead);
    printf("%d", kBannerYear);
    PrintShifted(kBannerTail);
    putchar('\n');
    static const char* const kUsage[] = {
        "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p "
        "version file]] [-d vol]",
        " -g: for group update",
        " -c: Do configuration upgrade",
        " -p: version file path for '-c' option ",
        " -v: specify an avaible volume for upgrade task.",
        " -x: decompress hda1.tgz to VelmUpgrade.tar, default to mv hda1.tgz to "
        "VelmUpgrade.tar.gz",
        " -d: specify an upd@ter path and check version of system on disk.",
    };
    for (const char* line : kUsage)
        printf("%s\n", line);
}

// Copies a value into a fixed setting; false (nothing copied) when it does not fit.
template <size_t N> bool SetText(char (&field)[N], const char* value)
{
    if (strlen(value) >= N) return false;
    snprintf(field, N, "%s", value);
    return true;
}

// What the command line asks for. Nothing is logged or written while it is read.
struct CommandLine {
    enum class Mode { Help, BadOption, BadValue, DiskCheck, ConfigUpgrade, UpdateRun };
    Mode mode = Mode::UpdateRun;
    RunSettings settings;
    char badOption = 0;  // the option parser's answer ('?') or the option with a bad value
    std::string problem; // why the value was refused
};

// A staging volume (-v, -r) is a mounted volume named by its absolute path, without a ".."
// component: the run writes as root onto it, and a value such as "/volume1/../etc" or a
// path cut to fit would send those writes elsewhere.
bool IsVolumePath(const char* value, std::string* problem)
{
    std::string_view path(value);
    if (path.empty() || path[0] != '/') return *problem = "not an absolute path", false;
    for (size_t pos = 0; pos != std::string_view::npos;) {
        size_t next = path.find('/', pos + 1);
        std::string_view part = path.substr(
            pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        if (part == "..") return *problem = "\"..\" in the path", false;
        pos = next;
    }
    std::string mountPoint(path);
    while (mountPoint.size() > 1 && mountPoint.back() == '/')
        mountPoint.pop_back();
    FS_INFO* info = nullptr;
    int found = fs_info_get(mountPoint.c_str(), &info);
    fs_info_free(info);
    if (found <= 0) return *problem = "not a mounted volume", false;
    return true;
}

CommandLine ParseCommandLine(int argc, char** argv)
{
    CommandLine cl;
    RunSettings& rs = cl.settings;
    SetText(rs.stagingVolume, "/volume1");
    bool diskCheck = false, configUpgrade = false;
    opterr = 0; // the program logs a bad option itself
    int opt;
    // Every value must fit its setting: a value cut to fit would name another path.
    auto refuse = [&](int option, const char* why) {
        cl.mode = CommandLine::Mode::BadValue;
        cl.badOption = static_cast<char>(option);
        cl.problem = std::string(why) + " (" + optarg + ")";
        return cl;
    };
    while ((opt = getopt(argc, argv, "hgxv:r:c:p:d:")) != -1) {
        switch (opt) {
        case 'h':
            cl.mode = CommandLine::Mode::Help;
            return cl;
        case 'g':
            rs.groupUpdate = true;
            break;
        case 'x':
            rs.decompress = true;
            break;
        case 'v':
        case 'r':
            if (opt == 'r') rs.bootImagesOnly = true;
            if (!SetText(rs.stagingVolume, optarg)) return refuse(opt, "too long");
            if (!IsVolumePath(optarg, &cl.problem)) return refuse(opt, cl.problem.c_str());
            break;
        case 'c':
            configUpgrade = true;
            if (!SetText(rs.eventName, optarg)) return refuse(opt, "too long");
            break;
        case 'p':
            if (!SetText(rs.versionFile, optarg)) return refuse(opt, "too long");
            break;
        case 'd':
            diskCheck = true;
            if (!SetText(rs.stagingVolume, optarg)) return refuse(opt, "too long");
            break;
        default:
            cl.mode = CommandLine::Mode::BadOption;
            cl.badOption = static_cast<char>(opt);
            return cl;
        }
    }
    cl.mode = diskCheck       ? CommandLine::Mode::DiskCheck
              : configUpgrade ? CommandLine::Mode::ConfigUpgrade
                              : CommandLine::Mode::UpdateRun;
    return cl;
}

// One update run at a time on the appliance: the run holds an exclusive lock on a lock file
// under "/tmp/lock/" for its whole length (the lock goes with the process). A second run
// does not wait; it refuses before it writes anything.
class RunLock {
  public:
    bool Acquire()
    {
        if (VLIBCFileLockCheckDir() != 0) {
            VLOG_ERRSTATE(LOG_ERR, "fail to prepare the lock directory for %s", kRunLockFile);
            return false;
        }
        fd_.reset(open(kRunLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd_) {
            VLOG(LOG_ERR, "fail to open %s, errno = %d, %s", kRunLockFile, errno, strerror(errno));
            return false;
        }
        if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            VLOG(LOG_ERR, "another update is running (%s is locked): refused, result %d",
                 kRunLockFile, kResultApplyLock);
            return false;
        }
        return true;
    }

  private:
    static constexpr const char* kRunLockFile = "/tmp/lock/lock_updater_run";
    vlibc::internal::UniqueFd fd_;
};

constexpr const char* kRebootMessage = "Please reboot the system and upgrade immediately.";
constexpr const char* kBackupDirName = "b@ckup";
constexpr const char* kBootLoaderScript = "uboot_do_upd.sh";
constexpr long kSysFlashBuffer = 405; // the appliance kernel's flash-driver buffer call

// System call 405 reserves (1) or releases (0) the kernel's flash-driver buffer. A kernel
// without the call answers ENOSYS, which the run ignores.
long FlashDriverBuffer(long reserve)
{
    return syscall(kSysFlashBuffer, reserve);
}

// ---------------------------------------------------------------------------------------
// Disk version check (-d): the system installed on the disks against the package in the
// -d directory. Runs from the network installer only.

int DiskVersionCheck()
{
    const RunSettings& rs = gRunSettings;
    if (!rs.networkInstall) {
        VLOG(LOG_ERR, "Bad parameters: is network install: %d", rs.networkInstall ? 1 : 0);
        return -1;
    }
    char device[32] = "";
    disk_sys_device_path_get(device, sizeof device);
    if (UPDTMountRoot(device) != 0) {
        VLOG(LOG_ERR, "fail to mount root partition at %s", kTmpRoot);
        UPDTUmountRoot();
        return 5;
    }
    SysVersionInfo sys{};
    PatchVersionInfo patch{};
    int result = 0;
    if (UPDTReadSysVersion(kTmpRoot, &sys, &result) != 0) {
        UPDTUmountRoot(); // a disk without a readable system passes the check
        return 0;
    }
    result = 0;
    if (UPDTReadPatchVersion(rs.stagingVolume, &patch, &result) != 0) {
        UPDTUmountRoot();
        return result;
    }
    if (UPDTCheckVersion(&sys, &patch, rs.networkInstall, 1, &result) != 0) {
        UPDTUmountRoot();
        return result;
    }
    UPDTUmountRoot();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Configuration upgrade (-c, -p): both step tables, always both.

int ConfigurationUpgrade()
{
    UpgradeOrigin origin{};
    if (ConfigUpdateReadOrigin(gRunSettings.versionFile, gRunSettings.eventName, &origin) != 0)
        return -1;
    int versioned = ConfigUpdateRunSteps(origin.buildNumber, origin.event, kVersionedStepTable);
    int system = ConfigUpdateRunSteps(origin.buildNumber, origin.event, kSystemStepTable);
    return (versioned < 0 || system < 0) ? -1 : 0;
}

// ---------------------------------------------------------------------------------------
// The update run.

// Runs the package's boot-loader script when it has one. Only a shell that cannot be
// started counts as failure; the script's own exit status is not examined.
int VELMRedBootUpdCheckAndApply()
{
    if (access(kBootLoaderScript, F_OK) != 0) {
        VLOG(LOG_ERR, "%s(%d): Skip bootloader update, no %s exists", __func__, __LINE__,
             kBootLoaderScript);
        return 0;
    }
    // Only a shell that cannot be started at all is a failure (the script's own exit status,
    // and a signal that ends it, are not examined).
    std::string cmd = std::string("/bin/sh ") + kBootLoaderScript;
    CommandOutcome outcome = RunCommand({"/bin/sh", kBootLoaderScript});
    if (!outcome.started()) {
        VLOG(LOG_ERR, "%s(%d):Execute %s Error", __func__, __LINE__, cmd.c_str());
        return -1;
    }
    return 0;
}

class UpdateRun {
  public:
    UpdateRun(bool bootDevice, const char* programPath)
        : bootDevice_(bootDevice), programPath_(programPath)
    {
    }
    ~UpdateRun() { free(entries_); }

    int Run();

  private:
    void Progress(char stage, int value) { UPDTSetProgress(stage, value); }
    int& result() { return gRunSettings.result; }

    bool EnterUpdateDirectory();
    bool Analysis();
    bool ReserveBuffer();
    enum class Next { Staging, End, Rollback };
    Next BootDevicePath();
    Next FlashPath();
    bool StagingAndConfiguration();
    void Rollback();
    void Cleanup();
    int Exit(bool directoryOpen);

    bool bootDevice_;
    const char* programPath_;
    int savedDir_ = -1;
    PatchVersionInfo patch_{};
    FIS_ENTRY* entries_ = nullptr;
    int entryCount_ = 0;
};

bool UpdateRun::EnterUpdateDirectory()
{
    RunSettings& rs = gRunSettings;
    std::string path = programPath_ ? programPath_ : "";
    size_t slash = path.rfind('/');
    std::string dir;
    if (slash == std::string::npos)
        dir = std::string(rs.stagingVolume) + "/upd@te";
    else
        dir = slash == 0 ? "/" : path.substr(0, slash); // a program in "/" runs there
    if (dir.size() >= kUpdateDirSize) {
        // The update directory is a 255-character setting; a longer one is not cut into a
        // different directory but refused.
        VLOG(LOG_ERR, "update directory path too long (%zu characters): %.64s...", dir.size(),
             dir.c_str());
        result() = 3;
        return false;
    }
    SetText(rs.updateDir, dir.c_str());
    if (chdir(rs.updateDir) != 0) {
        VLOG(LOG_ERR, "fail to chdir, errno = %d, %s", errno, strerror(errno));
        result() = 3;
        return false;
    }
    // The run works with the absolute path from here on (the cleanup and the boot media run
    // commands in other directories): a directory whose absolute path does not fit is
    // refused, never replaced by a relative one.
    if (!getcwd(rs.updateDir, sizeof rs.updateDir)) {
        VLOG(LOG_ERR, "fail to get the absolute path of the update directory, errno = %d, %s",
             errno, strerror(errno));
        rs.updateDir[0] = '\0';
        result() = 3;
        return false;
    }
    Progress('A', 10);
    return true;
}

bool UpdateRun::Analysis()
{
    const RunSettings& rs = gRunSettings;
    if (rs.groupUpdate || rs.bootImagesOnly) return true;
    int code = CheckPackageSize(rs.networkInstall, &patch_);
    if (code != 0) {
        VLOG(LOG_ERR, "fail to analyze, error = %d, %s", code, strerror(errno));
        result() = code;
        return false;
    }
    Progress('A', 100);
    return true;
}

bool UpdateRun::ReserveBuffer()
{
    if (FlashDriverBuffer(1) == 0) return true;
    int err = errno;
    VLOG(LOG_ERR, "fail to malloc mtd driver buffer, error = %d, %s", err, strerror(err));
    if (err == ENOSYS) return true;
    UPDTSetExtraMessage(kRebootMessage);
    result() = 23;
    return false;
}

UpdateRun::Next UpdateRun::BootDevicePath()
{
    const RunSettings& rs = gRunSettings;
    if (VELMBootPartitionUnlock() != 0) {
        VLOG(LOG_ERR, "fail to unlock boot partition");
        result() = 21;
        return Next::End;
    }
    Progress('P', 10);
    if (VELMBootInitPatch() != 0) {
        VLOG(LOG_ERR, "fail to initialize patch info");
        VELMBootPartitionLock();
        result() = 19;
        return Next::End;
    }
    Progress('P', 30);
    if (!rs.groupUpdate && VELMBootBackupImages() != 0) {
        VLOG(LOG_ERR, "failed to backup images");
        VELMBootPartitionLock();
        result() = 15;
        return Next::End;
    }
    Progress('P', 40);
    for (int attempt = 0;;) {
        if (VELMBootInstallPatch(rs.bootImagesOnly ? 1 : 0) != 0) {
            VLOG(LOG_ERR, "failed to install images");
            VELMBootRestoreImages();
            VELMBootPartitionLock();
            result() = 16;
            return Next::End;
        }
        Progress('P', 60);
        if (rs.bootImagesOnly) break;
        // Unmount and mount again so that the read-back comes from the device.
        VELMBootPartitionLock();
        sleep(5);
        if (VELMBootPartitionUnlock() != 0) {
            VLOG(LOG_ERR, "fail to unlock boot partition");
            result() = 21;
            return Next::End;
        }
        if (VELMBootVerifyPatch() == 0) break;
        VLOG(LOG_ERR, "failed to verify images, retry %d", attempt);
        if (rs.groupUpdate) {
            VELMBootPartitionLock();
            result() = 21;
            return Next::End;
        }
        if (++attempt >= 5) {
            VELMBootPartitionLock();
            result() = 21;
            return Next::Rollback;
        }
    }
    Progress('P', 70);
    if (VELMBootPartitionLock() != 0) {
        VLOG(LOG_ERR, "fail to lock boot partition");
        result() = 21; // the run still stages and upgrades the configuration
    }
    Progress('P', 80);
    Progress('P', 100);
    return Next::Staging;
}

UpdateRun::Next UpdateRun::FlashPath()
{
    const RunSettings& rs = gRunSettings;
    int length = 0;
    if (VELMMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &length) < 0) {
        VLOG(LOG_ERR, "fail to get partition info");
        result() = 18;
        return Next::End;
    }
    entries_ = static_cast<FIS_ENTRY*>(malloc(static_cast<size_t>(length)));
    if (!entries_) {
        VLOG(LOG_ERR, "malloc fail, errno = %d, %s", errno, strerror(errno));
        result() = 21;
        return Next::End;
    }
    // An empty directory (length 0) is refused by the read below: no flash can be planned.
    entryCount_ = VELMMTDGetPartitionInfo(gszDevMtdPartition, entries_, length, &length);
    if (entryCount_ < 0) {
        entryCount_ = 0;
        VLOG(LOG_ERR, "fail to get partition info");
        result() = 18;
        return Next::End;
    }
    VLOG(LOG_ERR, "number of partitions = [%d]", entryCount_);
    for (int i = 0; i < entryCount_; ++i) {
        const FIS_ENTRY& e = entries_[i];
        std::string name(flashplan::FisName(e));
        VLOG(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", name.c_str(),
             static_cast<unsigned long>(e.flash_base), static_cast<unsigned long>(e.size),
             static_cast<unsigned long>(e.data_length));
    }
    Progress('P', 10);
    if (UPDTInitPatchInfo(entries_, entryCount_) < 0) {
        VLOG(LOG_ERR, "fail to initialize patch info ");
        result() = 19;
        return Next::End;
    }
    Progress('P', 20);
    if (!rs.groupUpdate && UPDTBackupOldPartition(entries_, entryCount_) < 0) {
        VLOG(LOG_ERR, "fail to backup old patch info ");
        result() = 15;
        return Next::End;
    }
    Progress('P', 60);
    if (UPDTDoPatch(entries_, entryCount_) < 0) {
        VLOG(LOG_ERR, "fail to patch new binaries!!");
        result() = 20;
        return Next::Rollback;
    }
    Progress('P', 100);
    result() = 0;
    return Next::Staging;
}

// Stage C: the payloads and the configuration upgrade. False: go to the rollback point
// without the completion messages.
bool UpdateRun::StagingAndConfiguration()
{
    const RunSettings& rs = gRunSettings;
    Progress('C', 0);
    if (!rs.groupUpdate && !rs.bootImagesOnly) {
        if (UPDTStagePayloads(&patch_, rs.decompress ? 1 : 0) != 0) {
            VLOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
            result() = kStagingFailed;
            return false;
        }
    }
    if (!rs.networkInstall && !rs.groupUpdate) {
        UpgradeOrigin origin{};
        if (ConfigUpdateReadOrigin("/etc.defaults/VERSION", "all", &origin) != 0) return false;
        if (ConfigUpdateRunSteps(origin.buildNumber, origin.event, kVersionedStepTable) < 0)
            VLOG(LOG_ERR, "faile to do config update");
    }
    Progress('C', 100);
    Progress('R', 0);
    VLOG(LOG_ERR, "Congratulation!! The update has been completed!!");
    UPDTLog("Congratulation!! The update has been completed!!");
    return true;
}

void UpdateRun::Rollback()
{
    if (result() == 0 || gRunSettings.groupUpdate) return;
    // The boot device has no partitions to restore; only the flash path rolls back.
    if (bootDevice_ || !entries_) return;
    if (UPDTRollBack(entries_, entryCount_) < 0) VLOG(LOG_ERR, "UPDTRollBack() fail");
}

void UpdateRun::Cleanup()
{
    std::string backup = std::string(gRunSettings.updateDir) + "/" + kBackupDirName;
    int rc = VLIBCExec("/bin/rm", "-rf", backup.c_str(), nullptr, nullptr);
    if (rc != 0) VLOG(LOG_ERR, "fail to remove %s [%d]", backup.c_str(), rc);
}

int UpdateRun::Exit(bool directoryOpen)
{
    if (directoryOpen) {
        if (FlashDriverBuffer(0) != 0) {
            int err = errno;
            VLOG(LOG_ERR, "fail to malloc mtd driver buffer, error = %d, %s", err, strerror(err));
            if (err != ENOSYS) {
                UPDTSetExtraMessage(kRebootMessage);
                result() = 23;
            }
        }
        free(entries_);
        entries_ = nullptr;
        if (fchdir(savedDir_) != 0) result() = 2;
        close(savedDir_);
    }
    if (result() != 0) {
        char text[64];
        snprintf(text, sizeof text, "Failed to accomplish the update! (errno = %d)", result());
        VLOG(LOG_ERR, "%s", text);
        UPDTLog(text);
    }
    Progress(gRunSettings.stage, -result());
    return result();
}

int UpdateRun::Run()
{
    result() = 0;
    if (bootDevice_) {
        VLOG(LOG_ERR, "The VelmBoot partitions exist.");
        UPDTLoadBootDeviceLayout();
    } else {
        UPDTLoadFlashLayout();
        VLOG(LOG_ERR, "This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
    }

    savedDir_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (savedDir_ < 0) {
        VLOG(LOG_ERR, "fail to open current directory. errno=%d, %s", errno, strerror(errno));
        result() = 1;
        return Exit(false);
    }

    if (!EnterUpdateDirectory() || !Analysis() || !ReserveBuffer()) return Exit(true);

    Progress('P', 0);
    if (VELMRedBootUpdCheckAndApply() != 0) {
        VLOG(LOG_ERR, "fail to check if the uboot update is needed");
        result() = 19;
        return Exit(true);
    }

    Next next = bootDevice_ ? BootDevicePath() : FlashPath();
    if (next == Next::End) return Exit(true);
    if (next == Next::Staging) StagingAndConfiguration();
    Rollback();
    Cleanup();
    return Exit(true);
}

} // namespace

int main(int argc, char** argv)
{
    RunSettings& rs = gRunSettings;
    bool bootDevice = manutil_is_usb_boot() != 0;
    // The options are read before anything is written, so that an update run that finds
    // another one running leaves the other's progress and log alone. What they say is acted
    // on below, in the order the callers see: start records first, then the options.
    CommandLine cmdline = ParseCommandLine(argc, argv);
    RunLock runLock;
    if (cmdline.mode == CommandLine::Mode::UpdateRun && !runLock.Acquire()) return kResultApplyLock;

    VLOG(LOG_ERR, "Start of the updater...");
    UPDTSetProgress('A', 0);
    UPDTLogTrim();
    UPDTLog("Start of the update...");

    switch (cmdline.mode) {
    case CommandLine::Mode::Help:
        PrintUsage();
        return 0;
    case CommandLine::Mode::BadOption:
        VLOG(LOG_ERR, "updater: invalid option [%c]", cmdline.badOption);
        return -1;
    case CommandLine::Mode::BadValue:
        VLOG(LOG_ERR, "updater: invalid value of option [-%c]: %s", cmdline.badOption,
             cmdline.problem.c_str());
        return -1;
    default:
        break;
    }
    rs = cmdline.settings;
    rs.networkInstall = access("/initrd", F_OK) != 0;

    if (cmdline.mode == CommandLine::Mode::DiskCheck) return DiskVersionCheck();
    if (cmdline.mode == CommandLine::Mode::ConfigUpgrade) return ConfigurationUpgrade();
    return UpdateRun(bootDevice, argv[0]).Run();
}
