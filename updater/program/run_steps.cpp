// run_steps.cpp: the appliance's steps of the update run around the boot media (see
// update_run.h): the update directory, the analysis, the kernel's flash-driver buffer, the
// boot-loader script, the staging, the configuration upgrade and the cleanup.
#define VLOG_MODULE "updater"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "capacity.h"
#include "bootmedia/flash_journal.h"
#include "configupdate/configupdate.h"
#include "helpers/command.h"
#include "helpers/errors.h"
#include "helpers/kernel_ext.h"
#include "safe_dir.h"
#include "staging.h"
#include "status.h"
#include "update_run.h"

using velm::base::CommandOutcome;
using velm::base::RunCommand;

namespace {

constexpr const char* kRebootMessage = "Please reboot the system and upgrade immediately.";
constexpr const char* kBackupDirName = "b@ckup";
constexpr const char* kBootLoaderScript = "uboot_do_upd.sh";
constexpr long kSysFlashBuffer = 405; // the appliance kernel's flash-driver buffer call

class ApplianceSteps final : public RunSteps {
  public:
    bool OpenStartDir(UpdateContext& ctx) override
    {
        ctx.startDir.reset(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (ctx.startDir) return true;
        VLOG(LOG_ERR, "fail to open current directory. errno=%d, %s", errno, strerror(errno));
        return false;
    }

    bool EnterUpdateDir(UpdateContext& ctx) override
    {
        RunSettings& rs = ctx.settings;
        std::string path = ctx.programPath ? ctx.programPath : "";
        size_t slash = path.rfind('/');
        std::string dir;
        if (slash == std::string::npos)
            dir = std::string(rs.stagingVolume) + "/upd@te";
        else
            dir = slash == 0 ? "/" : path.substr(0, slash); // a program in "/" runs there
        if (dir.size() >= kUpdateDirSize) {
            // The update directory is a 255-character setting; a longer one is not cut into
            // a different directory but refused.
            VLOG(LOG_ERR, "update directory path too long (%zu characters): %.64s...", dir.size(),
                 dir.c_str());
            return false;
        }
        if (chdir(dir.c_str()) != 0) {
            VLOG(LOG_ERR, "fail to chdir, errno = %d, %s", errno, strerror(errno));
            return false;
        }
        // The run works with the absolute path from here on (the boot media run commands in
        // other directories): a directory whose absolute path does not fit is refused, never
        // replaced by a relative one.
        if (!getcwd(rs.updateDir, sizeof rs.updateDir)) {
            VLOG(LOG_ERR, "fail to get the absolute path of the update directory, errno = %d, %s",
                 errno, strerror(errno));
            rs.updateDir[0] = '\0';
            return false;
        }
        ctx.updateDir.reset(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!ctx.updateDir) {
            VLOG(LOG_ERR, "fail to open %s, errno = %d, %s", rs.updateDir, errno, strerror(errno));
            return false;
        }
        return true;
    }

    int Analyze(UpdateContext& ctx) override
    {
        int code =
            CheckPackageSize(ctx.settings.updateDir, ctx.settings.networkInstall, &ctx.patch);
        // The staged names are looked at before the boot media are written: a run that
        // could not stage would otherwise end after new boot images were installed.
        if (code == 0) code = UPDTCheckStagingNames(ctx);
        if (code != 0) VLOG(LOG_ERR, "fail to analyze, error = %d, %s", code, strerror(errno));
        return code;
    }

    // System call 405 reserves (1) or releases (0) the kernel's flash-driver buffer. A
    // kernel without the call answers ENOSYS (or is known to lack it), which the run ignores.
    int FlashDriverBuffer(UpdateContext&, bool reserve) override
    {
        if (velm::base::KernelExtensionSyscall(kSysFlashBuffer, reserve ? 1L : 0L) != -1) return 0;
        int err = errno;
        VLOG(LOG_ERR, "fail to malloc mtd driver buffer, error = %d, %s", err, strerror(err));
        if (err == ENOSYS) return 0;
        UPDTSetExtraMessage(kRebootMessage);
        return kResultFlashBufferFailed;
    }

    // VELMRedBootUpdCheckAndApply: runs the package's boot-loader script when it has one.
    // Only a shell that cannot be started at all counts as failure (the script's own exit
    // status, and a signal that ends it, are not examined).
    bool BootLoaderScript(UpdateContext& ctx) override
    {
        static const char* const func = "VELMRedBootUpdCheckAndApply";
        if (faccessat(ctx.updateDir.get(), kBootLoaderScript, F_OK, 0) != 0) {
            VLOG(LOG_ERR, "%s(%d): Skip bootloader update, no %s exists", func, __LINE__,
                 kBootLoaderScript);
            return true;
        }
        CommandOutcome outcome = RunCommand({"/bin/sh", kBootLoaderScript});
        if (outcome.started()) return true;
        std::string cmd = std::string("/bin/sh ") + kBootLoaderScript;
        VLOG(LOG_ERR, "%s(%d):Execute %s Error", func, __LINE__, cmd.c_str());
        return false;
    }

    int StagePayloads(UpdateContext& ctx) override
    {
        if (UPDTStagePayloads(ctx, &ctx.patch, ctx.settings.decompress ? 1 : 0) == 0) return 0;
        VLOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
        return kResultStagingFailed;
    }

    bool UpgradeConfiguration(UpdateContext&) override
    {
        ConfigUpdateRecover(); // a walk cut short first, as every walk does
        UpgradeOrigin origin{};
        if (ConfigUpdateReadOrigin("/etc.defaults/VERSION", "all", &origin) != 0) return false;
        if (ConfigUpdateRunSteps(origin.buildNumber, origin.event, kVersionedStepTable) < 0)
            VLOG(LOG_ERR, "faile to do config update");
        return true;
    }

    // The flash backups of the update directory, removed through its descriptor: a link
    // planted there is removed, never followed.
    void Cleanup(UpdateContext& ctx) override
    {
        std::string backup = std::string(ctx.settings.updateDir) + "/" + kBackupDirName;
        if (ctx.keepBackup) {
            VLOG(LOG_ERR, "keeping %s for the next run", backup.c_str());
            return;
        }
        UPDTFlashJournalDiscard(ctx); // saved copies without a journal are never used
        ctx.flashBackup.reset();
        if (ctx.updateDir && updt::RemoveTreeAt(ctx.updateDir.get(), kBackupDirName)) return;
        VLOG(LOG_ERR, "fail to remove %s [%d]", backup.c_str(), errno);
    }

    bool ReturnToStartDir(UpdateContext& ctx) override
    {
        return ctx.startDir && fchdir(ctx.startDir.get()) == 0;
    }
};

} // namespace

std::unique_ptr<RunSteps> UPDTMakeRunSteps()
{
    return std::make_unique<ApplianceSteps>();
}
