// update_context.cpp: the directory descriptors of a run's context, opened once, and the
// context of the process's run for the operations with fixed signatures.
#define VLOG_MODULE "updater"
#include "update_context.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "helpers/errors.h"
#include "safe_dir.h"
#include "status.h"

namespace {

// The reporter used when a context has none: each progress record goes to the progress file
// through UPDTSetProgress, and each event goes to the system log and then to the update log.
class ApplianceReporter final : public RunReporter {
  public:
    void Progress(char stage, int value) override { UPDTSetProgress(stage, value); }
    void LogEvent(const char* text) override
    {
        VLOG(LOG_ERR, "%s", text);
        UPDTLog(text);
    }
};

// The context's own reporter wins when set, so a test's recorder replaces the appliance's for
// every record of the run.
RunReporter& ReporterOf(UpdateContext& ctx)
{
    return ctx.reporter ? *ctx.reporter : UPDTApplianceReporter();
}

} // namespace

RunReporter& UPDTApplianceReporter()
{
    static ApplianceReporter reporter;
    return reporter;
}

void UPDTReportProgress(UpdateContext& ctx, char stage, int value)
{
    // The stage is stored before the handoff, so the run's final record can repeat it.
    ctx.stage = stage;
    ReporterOf(ctx).Progress(stage, value);
}

void UPDTReportEvent(UpdateContext& ctx, const char* text)
{
    ReporterOf(ctx).LogEvent(text);
}

const char* UPDTUpdateDirPath(const UpdateContext& ctx)
{
    return ctx.settings.updateDir[0] ? ctx.settings.updateDir : ".";
}

int UPDTUpdateDirFd(UpdateContext& ctx)
{
    // A failed open leaves the descriptor unset, so each later call tries to open it again.
    if (!ctx.updateDir) {
        ctx.updateDir.reset(open(UPDTUpdateDirPath(ctx), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!ctx.updateDir)
            VLOG(LOG_ERR, "fail to open the update directory %s [%m]", UPDTUpdateDirPath(ctx));
    }
    return ctx.updateDir.get();
}

int UPDTStagingVolumeFd(UpdateContext& ctx)
{
    if (!ctx.stagingVolume) ctx.stagingVolume = updt::OpenVolumeDir(ctx.settings.stagingVolume);
    return ctx.stagingVolume.get();
}

UpdateContext& UPDTRunContext()
{
    // A function-local static, created on the first call and shared by every caller in the
    // process.
    static UpdateContext context;
    return context;
}
