// main.cpp: the updater program. The appliance starts it in one of three modes: the update
// run (from inside an unpacked update package), the configuration upgrade (-c with -p, from
// the boot scripts) and the disk version check (-d, from the network installer). The exit
// status is the run's result code, which the caller maps to a message key (status.h);
// progress, message key and update log are what the update front end shows meanwhile.
#define VLOG_MODULE "updater"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

#include "configupdate/configupdate.h"
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "root_mount.h"
#include "run_settings.h"
#include "status.h"
#include "update_run.h"
#include "updater_lib.h"
#include "velmsdk.h"
#include "version.h"
#include "vlibc.h"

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
    velm::base::UniqueFd fd_;
};

// ---------------------------------------------------------------------------------------
// Disk version check (-d): the system installed on the disks against the package in the
// -d directory. Runs from the network installer only.

int DiskVersionCheck(const RunSettings& rs)
{
    if (!rs.networkInstall) {
        VLOG(LOG_ERR, "Bad parameters: is network install: %d", rs.networkInstall ? 1 : 0);
        return kResultUsage;
    }
    RootMount root;
    if (!root.mounted()) return kResultMountRootFailed;
    SysVersionInfo sys{};
    if (!root.ReadSystem(&sys)) return kResultSuccess;
    PatchVersionInfo patch{};
    int result = 0;
    if (UPDTReadPatchVersion(rs.stagingVolume, &patch, &result) != 0) return result;
    if (UPDTCheckVersion(&sys, &patch, rs.networkInstall, 1, &result) != 0) return result;
    return kResultSuccess;
}

// ---------------------------------------------------------------------------------------
// Configuration upgrade (-c, -p): both step tables, always both.

int ConfigurationUpgrade(const RunSettings& rs)
{
    // Before anything else: a walk cut short is put back as it was before its step.
    ConfigUpdateRecover();
    UpgradeOrigin origin{};
    if (ConfigUpdateReadOrigin(rs.versionFile, rs.eventName, &origin) != 0) return kResultUsage;
    int versioned = ConfigUpdateRunSteps(origin.buildNumber, origin.event, kVersionedStepTable);
    int system = ConfigUpdateRunSteps(origin.buildNumber, origin.event, kSystemStepTable);
    return (versioned < 0 || system < 0) ? kResultUsage : kResultSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    bool bootDevice = manutil_is_usb_boot() != 0;
    // The options are read before anything is written, so that an update run that finds
    // another one running leaves the other's progress and log alone. What they say is acted
    // on below, in the order the callers see: start records first, then the options.
    CommandLine cmdline = ParseCommandLine(argc, argv);
    RunLock runLock;
    if (cmdline.mode == CommandLine::Mode::UpdateRun && !runLock.Acquire()) return kResultApplyLock;

    VLOG(LOG_ERR, "Start of the updater...");
    UPDTReportProgress(UPDTRunContext(), 'A', 0);
    UPDTLogTrim();
    UPDTReportEvent(UPDTRunContext(), "Start of the update...");

    switch (cmdline.mode) {
    case CommandLine::Mode::Help:
        PrintUsage();
        return kResultSuccess;
    case CommandLine::Mode::BadOption:
        VLOG(LOG_ERR, "updater: invalid option [%c]", cmdline.badOption);
        return kResultUsage;
    case CommandLine::Mode::BadValue:
        VLOG(LOG_ERR, "updater: invalid value of option [-%c]: %s", cmdline.badOption,
             cmdline.problem.c_str());
        return kResultUsage;
    default:
        break;
    }
    RunSettings settings = cmdline.settings;
    settings.networkInstall = access("/initrd", F_OK) != 0;

    if (cmdline.mode == CommandLine::Mode::DiskCheck) return DiskVersionCheck(settings);
    if (cmdline.mode == CommandLine::Mode::ConfigUpgrade) return ConfigurationUpgrade(settings);

    // The process's run context: the steps receive it, and the operations with fixed
    // signatures work on it.
    UpdateContext& ctx = UPDTRunContext();
    ctx.settings = settings;
    ctx.programPath = argv[0];
    std::unique_ptr<BootMedia> media = UPDTMakeBootMedia(ctx, bootDevice);
    std::unique_ptr<RunSteps> steps = UPDTMakeRunSteps();
    return UPDTRunUpdate(ctx, *steps, *media);
}
