// update_run.cpp: the order of the update run and what happens on every failure; the steps
// themselves are behind RunSteps and BootMedia (update_run.h).
#define VLOG_MODULE "updater"
#include "update_run.h"

#include <cstdio>

#include "helpers/errors.h"
#include "status.h"

namespace {

class Run {
  public:
    Run(UpdateContext& ctx, RunSteps& steps, BootMedia& media)
        : ctx_(ctx), steps_(steps), media_(media)
    {
    }

    int Go()
    {
        ctx_.result = kResultSuccess;
        if (!steps_.OpenStartDir(ctx_)) {
            ctx_.result = kResultOpenDirFailed;
            return Report(); // nothing was entered or reserved
        }
        if (!steps_.EnterUpdateDir(ctx_)) return End(kResultEnterDirFailed);
        Progress('A', 10);
        // A run killed while it rewrote the boot media left its saved copies and their
        // journal: the media go back to what they were before that run first, whatever
        // this package is.
        if (!media_.Recover(ctx_)) {
            VLOG(LOG_ERR, "fail to restore the boot media left by an interrupted update");
            return End(kResultRewriteFailed);
        }
        if (!ctx_.settings.groupUpdate && !ctx_.settings.bootImagesOnly) {
            if (int code = steps_.Analyze(ctx_); code != 0) return End(code);
            Progress('A', 100);
        }
        if (int code = steps_.FlashDriverBuffer(ctx_, true); code != 0) return End(code);
        Progress('P', 0);
        if (!steps_.BootLoaderScript(ctx_)) {
            VLOG(LOG_ERR, "fail to check if the uboot update is needed");
            return End(kResultPrepareFailed);
        }

        StepResult media = Media();
        if (media.code != 0) ctx_.result = media.code;
        if (media.next == Next::End) return Exit();
        if (media.next == Next::Continue) StagingAndConfiguration();
        if (ctx_.result != 0 && !ctx_.settings.groupUpdate)
            media_.Rollback(ctx_);
        else
            media_.Keep(ctx_);
        steps_.Cleanup(ctx_);
        return Exit();
    }

  private:
    void Progress(char stage, int value) { UPDTReportProgress(ctx_, stage, value); }

    // The boot media: prepare, back up (not on a group update), install, finish.
    StepResult Media()
    {
        StepResult step = media_.Prepare(ctx_);
        if (step.next != Next::Continue) return step;
        if (!ctx_.settings.groupUpdate) {
            step = media_.Backup(ctx_);
            if (step.next != Next::Continue) return step;
        }
        step = media_.Install(ctx_);
        if (step.next != Next::Continue) return step;
        return media_.Finish(ctx_);
    }

    // Stage C: the payloads and the configuration upgrade. A failure of the staging goes
    // to the rollback point; an unreadable system VERSION skips the completion writes.
    void StagingAndConfiguration()
    {
        const RunSettings& rs = ctx_.settings;
        Progress('C', 0);
        if (!rs.groupUpdate && !rs.bootImagesOnly) {
            if (int code = steps_.StagePayloads(ctx_); code != 0) {
                ctx_.result = code;
                return;
            }
        }
        if (!rs.networkInstall && !rs.groupUpdate && !steps_.UpgradeConfiguration(ctx_)) return;
        Progress('C', 100);
        Progress('R', 0);
        UPDTReportEvent(ctx_, "Congratulation!! The update has been completed!!");
    }

    int End(int code)
    {
        ctx_.result = code;
        return Exit();
    }

    // The exit sequence: the flash-driver buffer, the starting directory, the report.
    int Exit()
    {
        if (int code = steps_.FlashDriverBuffer(ctx_, false); code != 0) ctx_.result = code;
        if (!steps_.ReturnToStartDir(ctx_)) ctx_.result = kResultReturnDirFailed;
        return Report();
    }

    int Report()
    {
        if (ctx_.result != 0) {
            char text[64];
            snprintf(text, sizeof text, "Failed to accomplish the update! (errno = %d)",
                     ctx_.result);
            UPDTReportEvent(ctx_, text);
        }
        Progress(ctx_.stage, -ctx_.result);
        return ctx_.result;
    }

    UpdateContext& ctx_;
    RunSteps& steps_;
    BootMedia& media_;
};

} // namespace

int UPDTRunUpdate(UpdateContext& ctx, RunSteps& steps, BootMedia& media)
{
    return Run(ctx, steps, media).Go();
}
