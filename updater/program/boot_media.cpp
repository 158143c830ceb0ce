// boot_media.cpp: the two boot media of the update run behind one interface (update_run.h):
// raw flash with its FIS directory, and the boot device's file system. Each keeps its own
// sequence, retries, progress records and log lines; the run only sees the outcome.
#define VLOG_MODULE "updater"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

#include "bootmedia/boot_patch.h"
#include "bootmedia/flash_engine.h"
#include "bootmedia/flash_journal.h"
#include "bootmedia/flash_plan.h"
#include "bootmedia/patchinfo.h"
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "status.h"
#include "update_run.h"
#include "velmsdk.h"

namespace {

constexpr int kVerifyAttempts = 5;     // install-and-verify attempts on the boot device
constexpr unsigned kRemountPauseS = 5; // so that the read-back comes from the device

void Progress(UpdateContext& ctx, char stage, int value)
{
    UPDTReportProgress(ctx, stage, value);
}

// Raw flash: the FIS directory on the plan's FIS device, the partition plan, the rewrite
// with read-back (three attempts per partition) and the rollback from the partition backups.
class FlashMedia final : public BootMedia {
  public:
    explicit FlashMedia(UpdateContext& ctx)
    {
        UPDTLoadFlashLayout(ctx.plan);
        VLOG(LOG_ERR, "This is junior, gszDevMtdPartition=[%s]", ctx.plan.fisDevice);
    }

    StepResult Prepare(UpdateContext& ctx) override
    {
        const char* fisDevice = ctx.plan.fisDevice;
        int length = 0;
        if (VELMMTDGetPartitionInfo(fisDevice, nullptr, 0, &length) < 0) {
            VLOG(LOG_ERR, "fail to get partition info");
            return StepResult::End(kResultPartitionDirFailed);
        }
        entries_.reset(static_cast<FIS_ENTRY*>(malloc(static_cast<size_t>(length))));
        if (!entries_) {
            VLOG(LOG_ERR, "malloc fail, errno = %d, %s", errno, strerror(errno));
            return StepResult::End(kResultBootMediaFailed);
        }
        // An empty directory (length 0) is refused by the read below: no flash can be planned.
        count_ = VELMMTDGetPartitionInfo(fisDevice, entries_.get(), length, &length);
        if (count_ < 0) {
            count_ = 0;
            VLOG(LOG_ERR, "fail to get partition info");
            return StepResult::End(kResultPartitionDirFailed);
        }
        VLOG(LOG_ERR, "number of partitions = [%d]", count_);
        for (int i = 0; i < count_; ++i) {
            const FIS_ENTRY& e = entries_.get()[i];
            std::string name(flashplan::FisName(e));
            VLOG(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", name.c_str(),
                 static_cast<unsigned long>(e.flash_base), static_cast<unsigned long>(e.size),
                 static_cast<unsigned long>(e.data_length));
        }
        Progress(ctx, 'P', 10);
        if (UPDTInitPatchInfo(ctx, entries_.get(), count_) < 0) {
            VLOG(LOG_ERR, "fail to initialize patch info ");
            return StepResult::End(kResultPrepareFailed);
        }
        Progress(ctx, 'P', 20);
        return StepResult::Ok();
    }

    StepResult Backup(UpdateContext& ctx) override
    {
        if (UPDTBackupOldPartition(ctx, entries_.get(), count_) < 0) {
            VLOG(LOG_ERR, "fail to backup old patch info ");
            return StepResult::End(kResultBackupFailed);
        }
        return StepResult::Ok();
    }

    StepResult Install(UpdateContext& ctx) override
    {
        Progress(ctx, 'P', 60);
        if (UPDTDoPatch(ctx, entries_.get(), count_) < 0) {
            VLOG(LOG_ERR, "fail to patch new binaries!!");
            return StepResult::Rollback(kResultRewriteFailed);
        }
        return StepResult::Ok();
    }

    StepResult Finish(UpdateContext& ctx) override
    {
        Progress(ctx, 'P', 100);
        return StepResult::Ok();
    }

    void Rollback(UpdateContext& ctx) override
    {
        if (!entries_ || count_ <= 0) return;
        if (UPDTRollBack(ctx, entries_.get(), count_) < 0) {
            VLOG(LOG_ERR, "UPDTRollBack() fail");
            ctx.keepBackup = true;
        }
    }

    bool Recover(UpdateContext& ctx) override { return UPDTRecoverInterruptedRun(ctx) >= 0; }

  private:
    velm::base::UniqueMalloc<FIS_ENTRY> entries_;
    int count_ = 0;
};

// The boot device: mounted under the boot lock, image backup, up to five install-and-verify
// attempts, restore of the saved images when an install fails, and again at the rollback
// point when the run fails after the install: new boot images must not stay in front of a
// system that was never staged.
class BootDeviceMedia final : public BootMedia {
  public:
    explicit BootDeviceMedia(UpdateContext& ctx)
    {
        VLOG(LOG_ERR, "The VelmBoot partitions exist.");
        UPDTLoadBootDeviceLayout(ctx.plan);
    }

    // Each step takes the mount from the media and hands it back only when the run goes on
    // to the next media step: every other way out of a step unmounts the device and
    // releases the boot lock at the end of the step's guard.
    StepResult Prepare(UpdateContext& ctx) override
    {
        BootMount mount = BootMount::Take();
        if (!mount) {
            VLOG(LOG_ERR, "fail to unlock boot partition");
            return StepResult::End(kResultBootMediaFailed);
        }
        Progress(ctx, 'P', 10);
        if (VELMBootInitPatch(ctx) != 0) {
            VLOG(LOG_ERR, "fail to initialize patch info");
            return StepResult::End(kResultPrepareFailed);
        }
        Progress(ctx, 'P', 30);
        mount_ = std::move(mount);
        return StepResult::Ok();
    }

    StepResult Backup(UpdateContext& ctx) override
    {
        BootMount mount = std::move(mount_);
        // The install mark goes beside the saved files before the first write to the device:
        // a run killed from here on is undone by the next run (Recover).
        if (VELMBootBackupImages(ctx) != 0 || !UPDTBootSetInstallMark(ctx, true)) {
            VLOG(LOG_ERR, "failed to backup images");
            return StepResult::End(kResultBackupFailed);
        }
        mount_ = std::move(mount);
        return StepResult::Ok();
    }

    StepResult Install(UpdateContext& ctx) override
    {
        const RunSettings& rs = ctx.settings;
        BootMount mount = std::move(mount_);
        Progress(ctx, 'P', 40);
        installed_ = true; // from the first write on, the saved images are the way back
        for (int attempt = 0;;) {
            if (VELMBootInstallPatch(ctx, rs.bootImagesOnly ? 1 : 0) != 0) {
                VLOG(LOG_ERR, "failed to install images");
                if (VELMBootRestoreImages(ctx) == 0 && !rs.groupUpdate) Settled(ctx);
                return StepResult::End(kResultNoRoom);
            }
            Progress(ctx, 'P', 60);
            if (rs.bootImagesOnly) {
                mount_ = std::move(mount);
                return StepResult::Ok();
            }
            // Unmount and mount again so that the read-back comes from the device.
            mount.Release();
            sleep(kRemountPauseS);
            mount = BootMount::Take();
            if (!mount) {
                VLOG(LOG_ERR, "fail to unlock boot partition");
                return StepResult::Rollback(kResultBootMediaFailed);
            }
            if (VELMBootVerifyPatch() == 0) {
                mount_ = std::move(mount);
                return StepResult::Ok();
            }
            VLOG(LOG_ERR, "failed to verify images, retry %d", attempt);
            if (rs.groupUpdate) return StepResult::End(kResultBootMediaFailed);
            if (++attempt >= kVerifyAttempts) return StepResult::Rollback(kResultBootMediaFailed);
        }
    }

    StepResult Finish(UpdateContext& ctx) override
    {
        StepResult step;
        BootMount mount = std::move(mount_);
        Progress(ctx, 'P', 70);
        if (!mount.Release()) {
            VLOG(LOG_ERR, "fail to lock boot partition");
            step.code = kResultBootMediaFailed; // the run still stages and upgrades
            lockFailed_ = true;
        }
        Progress(ctx, 'P', 80);
        Progress(ctx, 'P', 100);
        return step;
    }

    // Puts the images and the checksum file saved before the install back, under the boot
    // lock. The run keeps its own result: there is no result code for a failed restore, which
    // is logged (the saved copies stay in velmb@ckup, which outlives every run).
    void Rollback(UpdateContext& ctx) override
    {
        if (!installed_) return;
        // Only the final lock failed: the update itself is complete (the system is staged and
        // the configuration upgraded), and the old images would now be the mismatch.
        if (lockFailed_ && ctx.result == kResultBootMediaFailed) return Settled(ctx);
        VLOG(LOG_ERR, "restoring the boot images saved in %s", kBootBackupDir);
        if (UPDTBootRestoreUnderLock(ctx) == 0)
            Settled(ctx);
        else
            VLOG(LOG_ERR, "fail to restore the boot images from %s", kBootBackupDir);
    }

    void Keep(UpdateContext& ctx) override
    {
        if (installed_ && !ctx.settings.groupUpdate) Settled(ctx);
    }

    // An interrupted run's install mark: the saved set goes back before this run begins.
    bool Recover(UpdateContext& ctx) override
    {
        return UPDTBootRecoverInterruptedInstall(ctx) >= 0;
    }

  private:
    // The device holds a whole set again: the install mark goes (logged when it cannot).
    void Settled(UpdateContext& ctx)
    {
        if (!UPDTBootSetInstallMark(ctx, false))
            VLOG(LOG_ERR, "fail to remove the install mark in %s [%m]", kBootBackupDir);
    }

    BootMount mount_;         // the device, mounted from Prepare until Finish
    bool installed_ = false;  // the install has begun to write the boot device
    bool lockFailed_ = false; // the lock after a complete install failed
};

} // namespace

std::unique_ptr<BootMedia> UPDTMakeBootMedia(UpdateContext& ctx, bool bootDevice)
{
    if (bootDevice) return std::make_unique<BootDeviceMedia>(ctx);
    return std::make_unique<FlashMedia>(ctx);
}
