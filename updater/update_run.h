// update_run.h: the update run as one state machine over an explicit run context.
//
// UpdateContext (update_context.h) holds what one run knows; every step receives it. The
// steps that touch the appliance are behind two interfaces, so that the order of the run,
// its failure paths, its rollback and its last progress record are tested with fakes:
//   RunSteps   the steps around the boot media (update directory, analysis, flash-driver
//              buffer, boot-loader script, staging, configuration upgrade, cleanup);
//   BootMedia  the boot media, chosen once: the flash (FIS directory, plan, rewrite with
//              read-back, rollback from the partition backups) or the boot device (mount
//              under the boot lock, image backup, install and verify, restore).
// Every progress record and update-log event, the run's own and those of the steps and the
// media, goes through the context's reporter (UPDTReportProgress, UPDTReportEvent).
#pragma once

#include <memory>

#include "update_context.h"

// How a step ends: go on, go to the end (exit sequence), or go to the rollback point.
enum class Next { Continue, End, Rollback };

struct StepResult {
    Next next = Next::Continue;
    int code = 0; // the result code to end with (0: unchanged)

    static StepResult Ok() { return {}; }
    static StepResult End(int code) { return {Next::End, code}; }
    static StepResult Rollback(int code) { return {Next::Rollback, code}; }
};

class RunSteps {
  public:
    virtual ~RunSteps() = default;
    // Remembers the starting directory; false (logged) when it cannot be opened.
    [[nodiscard]] virtual bool OpenStartDir(UpdateContext& ctx) = 0;
    // Finds and enters the update directory and learns its absolute path; false (logged)
    // when it cannot be entered or its absolute path does not fit.
    [[nodiscard]] virtual bool EnterUpdateDir(UpdateContext& ctx) = 0;
    // The package checks; 0 or the result code of a refusal.
    [[nodiscard]] virtual int Analyze(UpdateContext& ctx) = 0;
    // Reserves (true) or releases (false) the kernel's flash-driver buffer; 0, or the
    // result code 23 (the message key is written).
    [[nodiscard]] virtual int FlashDriverBuffer(UpdateContext& ctx, bool reserve) = 0;
    // The package's boot-loader script; false only when it could not be run at all.
    [[nodiscard]] virtual bool BootLoaderScript(UpdateContext& ctx) = 0;
    // The payloads; 0 or 26.
    [[nodiscard]] virtual int StagePayloads(UpdateContext& ctx) = 0;
    // The configuration upgrade; false when the system's VERSION cannot be read (the run
    // then skips the completion writes). A failing step is logged, not returned.
    [[nodiscard]] virtual bool UpgradeConfiguration(UpdateContext& ctx) = 0;
    // Removes the flash backups ("b@ckup") of the update directory, with their journal;
    // keeps them when ctx.keepBackup is set.
    virtual void Cleanup(UpdateContext& ctx) = 0;
    // Returns to the starting directory; false when that fails.
    [[nodiscard]] virtual bool ReturnToStartDir(UpdateContext& ctx) = 0;
};

class BootMedia {
  public:
    virtual ~BootMedia() = default;
    // Reads what is on the media and plans the rewrite (progress 'P' 10..30).
    [[nodiscard]] virtual StepResult Prepare(UpdateContext& ctx) = 0;
    // Saves what will be replaced (not called on a group update).
    [[nodiscard]] virtual StepResult Backup(UpdateContext& ctx) = 0;
    // Writes the new images and checks them, with the media's own retries.
    [[nodiscard]] virtual StepResult Install(UpdateContext& ctx) = 0;
    // Closes the media after a successful install (a failure sets a code without stopping).
    [[nodiscard]] virtual StepResult Finish(UpdateContext& ctx) = 0;
    // Puts the saved images back after a failure past the install (the rollback point).
    // When that fails, the media sets ctx.keepBackup: the saved copies are then the only
    // good copies, and the next run restores from them.
    virtual void Rollback(UpdateContext& ctx) = 0;
    // The run ends without a rollback: what the media now hold is kept.
    virtual void Keep(UpdateContext&) {}
    // Before anything else of a run: puts back what an interrupted earlier run left half
    // written (the flash keeps a journal beside its saved partitions). False when that
    // fails; media without such a journal have nothing to do. (The boot device keeps an
    // install mark beside its saved images for the same purpose.)
    [[nodiscard]] virtual bool Recover(UpdateContext&) { return true; }
};

// The update run: analysis, boot loader, boot media, staging, configuration upgrade, the
// rollback point, the cleanup and the exit sequence, with the last progress record. Returns
// the exit status.
int UPDTRunUpdate(UpdateContext& ctx, RunSteps& steps, BootMedia& media);

// The appliance's own steps and media (run_steps.cpp, boot_media.cpp). The media loads its
// layout into ctx.plan.
std::unique_ptr<RunSteps> UPDTMakeRunSteps();
std::unique_ptr<BootMedia> UPDTMakeBootMedia(UpdateContext& ctx, bool bootDevice);
