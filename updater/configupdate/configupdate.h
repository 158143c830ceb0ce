// configupdate.h: the configuration upgrade's dispatcher: boot events, the origin read
// from a version file (the build the system had before the upgrade), the two constant
// step tables and the rule that selects the rows to run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Event codes; the names are compared exactly.
constexpr int32_t kEventBeforeNetworkStart = 1;  // "before_network_start"
constexpr int32_t kEventBeforeSpaceAssemble = 2; // "before_space_assemble"
constexpr int32_t kEventBeforeScemdStart = 3;    // "before_scemd_start"
constexpr int32_t kEventBeforeServiceStart = 4;  // "before_service_start"
constexpr int32_t kEventAll = 5;                 // "all": matches every row

// Code of an event name, or -1 when the name is not one of the five.
int32_t ConfigUpdateEventCode(const char* name);

struct UpgradeOrigin {
    int32_t buildNumber;    // never 0
    int32_t smallfixnumber; // -1 when absent or unreadable; logged only
    int32_t event;          // event code
};

class StepJournal;

// What a step may read of the run; no step reads process-wide state.
struct StepEnv {
    int32_t event;        // the event of the walk (5 for the end-of-update walk)
    uint32_t originBuild; // the pre-upgrade build, from the version file
    const char* row;      // the name of the row being run
    StepJournal* journal; // the journal of the row (step_journal.h); the dispatcher's own
};

// A migration step: a negative result is failure.
using ConfigUpdateStepFn = int (*)(const StepEnv& env);

// How a declared path is written, and so how its old state is kept.
enum class StepWriteKind : uint8_t {
    File, // a file replaced by rename, created or removed (kept as a hard link)
    Data, // a file written in place, a database (kept as a copy)
    Tree, // a directory created, removed, or whose entries change (kept whole)
    // Files only ever created, each atomically (whole, with its mode) and never changed
    // after: a run again after a cut keeps those made and makes the rest. `path` is a
    // pattern (fnmatch, "*" also matching "/"); nothing is kept.
    Created,
};

// One declared path, or (with `expand`) the paths found at run time under a description.
struct StepWrite {
    const char* path; // absolute; with `expand`, a description for messages
    StepWriteKind kind = StepWriteKind::File;
    // Appends the paths to keep, read from the configuration before the step changes it.
    void (*expand)(std::vector<std::string>& paths) = nullptr;
};

// The write set of a row: everything its step may change. Empty for steps that write nothing.
using StepWriteSet = std::span<const StepWrite>;

// A row of a step table. `once`: the row runs at most once per upgrade (a completion record
// names it, see step_record.h) since its effect cannot be recognised afterwards.
struct ConfigUpdateStep {
    const char* name;        // the step's name; nullptr only in the terminator
    uint32_t build;          // 0: runs at every invocation with its event
    ConfigUpdateStepFn step; // nullptr only in the terminator
    int32_t event;           // 1..4 (5 only in the terminator)
    StepWriteSet writes;
    bool once = false;
};

constexpr bool kOnce = true;

// Terminator row of every table.
#define CONFIG_UPDATE_STEP_END                                                                     \
    {                                                                                              \
        nullptr, 0, nullptr, kEventAll, {}, false                                                  \
    }

// Run second on the -c path: build-0 housekeeping rows.
extern const ConfigUpdateStep kSystemStepTable[];
// Run first on the -c path, and alone at the end of an update run.
extern const ConfigUpdateStep kVersionedStepTable[];

// Reads `buildnumber` (and `smallfixnumber`) from `versionFile` and the code of
// `eventName` into `origin`. 0, or -1 (logged).
int ConfigUpdateReadOrigin(const char* versionFile, const char* eventName, UpgradeOrigin* origin);

// Restores what a walk cut short left in its journal (step_journal.h); the first thing every
// configuration upgrade does. 0 when there was none, 1 when one was restored, -1 (logged)
// when one was found and not applied.
int ConfigUpdateRecover();

// First restores what a walk cut short left in its journal (step_journal.h); then runs every
// row of `table` whose event matches (or `event` is 5) and, for rows with a build, whose
// build is at least `buildNumber` compared unsigned; a row that runs once and has its
// completion record is skipped. Each row runs under its journal. Failures are logged and the
// walk goes on. 0 when no step failed, -1 otherwise.
int ConfigUpdateRunSteps(int32_t buildNumber, int32_t event, const ConfigUpdateStep* table);
