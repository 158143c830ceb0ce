// update_context.h: what one update run knows, passed to every step of the run: the settings
// from the command line, the update directory and the staging volume as directory
// descriptors, the package record, the boot-media plan with its progress counters, the
// result and the stage of the last progress record. Steps read and write the context they
// are given, never process-wide state.
#pragma once

#include "helpers/unique.h"
#include "patch_plan.h"
#include "run_settings.h"
#include "version.h"

// Where every progress record and update-log event of a run goes. The appliance's reporter
// writes the progress file (status.h) and the event to the system log and the update log;
// a test puts a recorder in its place.
class RunReporter {
  public:
    virtual ~RunReporter() = default;
    // The progress record (stage letter, value).
    virtual void Progress(char stage, int value) = 0;
    // A line of the update log and of the system log (module "updater").
    virtual void LogEvent(const char* text) = 0;
};

struct UpdateContext {
    RunSettings settings;              // from the command line
    const char* programPath = nullptr; // argv[0]: locates the update directory
    velm::base::UniqueFd startDir;     // the directory the run started in
    velm::base::UniqueFd updateDir;    // the update directory, once entered
    // The staging volume (settings.stagingVolume), opened once by UPDTStagingVolumeFd and
    // then used by everything the run writes there (payloads, boot-image backup).
    velm::base::UniqueFd stagingVolume;
    // "b@ckup" of the update directory, held from the moment the flash backup made it (or
    // found it, root's alone) until the cleanup removes it; the saved partitions and their
    // journal are written and read only through it.
    velm::base::UniqueFd flashBackup;
    PatchVersionInfo patch{}; // the package, as the analysis read it
    PatchContext plan;        // the boot-media plan and the copy counters
    int result = 0;           // the exit status (status.h, UpdateResult)
    char stage = 'A';         // stage of the last progress record
    bool keepBackup = false;  // a failed rollback leaves the saved copies in place
    // Where the run's records go; none: the appliance's (UPDTApplianceReporter).
    RunReporter* reporter = nullptr;
};

// The one way a progress record of the run is written: sets ctx.stage (the stage of the
// run's last record, which its final record repeats) and hands the record to the reporter.
void UPDTReportProgress(UpdateContext& ctx, char stage, int value);
// An event of the run, to the reporter: the update log and the system log.
void UPDTReportEvent(UpdateContext& ctx, const char* text);
// The appliance's reporter: the progress file and the two logs.
RunReporter& UPDTApplianceReporter();

// The update directory of `ctx`: settings.updateDir when set, else the current directory.
// An absolute path, or "." before the run knows one.
const char* UPDTUpdateDirPath(const UpdateContext& ctx);

// The descriptor of the update directory, opened from UPDTUpdateDirPath on first use when
// the run has not opened it yet; -1 (logged) when it cannot be opened.
int UPDTUpdateDirFd(UpdateContext& ctx);

// The descriptor of the staging volume, opened on first use (a directory owned by root,
// not reached through a link: safe_dir.h) and held for the rest of the run; -1 (logged)
// when it cannot be opened, and the next use tries again.
int UPDTStagingVolumeFd(UpdateContext& ctx);

// The context of this process's update run. main.cpp runs the update on it, and the
// operations whose fixed signatures take no context (the ones other programs of the
// appliance call) work on it. Steps take their context as a parameter instead.
UpdateContext& UPDTRunContext();
