// configupdate.h: the configuration upgrade's dispatcher: boot events, the origin read
// from a version file (the build the system had before the upgrade), the two constant
// step tables and the rule that selects the rows to run.
#pragma once

#include <cstdint>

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

// A migration step: takes nothing, negative result is failure.
using ConfigUpdateStepFn = int (*)();

struct ConfigUpdateStep {
    uint32_t build;          // 0: runs at every invocation with its event
    ConfigUpdateStepFn step; // NULL only in the terminator
    int32_t event;           // 1..4 (5 only in the terminator)
};

// Terminator row of every table.
#define CONFIG_UPDATE_STEP_END                                                                     \
    {                                                                                              \
        0, nullptr, kEventAll                                                                      \
    }

// Run second on the -c path: build-0 housekeeping rows.
extern const ConfigUpdateStep kSystemStepTable[];
// Run first on the -c path, and alone at the end of an update run.
extern const ConfigUpdateStep kVersionedStepTable[];

// Reads `buildnumber` (and `smallfixnumber`) from `versionFile` and the code of
// `eventName` into `origin`. 0, or -1 (logged).
int ConfigUpdateReadOrigin(const char* versionFile, const char* eventName, UpgradeOrigin* origin);

// Runs every row of `table` whose event matches (or `event` is 5) and, for rows with a
// build, whose build is at least `buildNumber` compared unsigned. Failures are logged and
// the walk goes on. 0 when no step failed, -1 otherwise.
int ConfigUpdateRunSteps(int32_t buildNumber, int32_t event, const ConfigUpdateStep* table);
