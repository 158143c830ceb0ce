// step_record.h: completion records of migration steps whose effect cannot be recognised in
// the configuration afterwards (a rotation of values, an encryption whose output looks like
// its input). A versioned row normally runs twice for one upgrade (end of the update with
// "all", then at the next start-up), so such a step records that it ran and skips itself the
// second time. The records are one root-owned key/value file, written through the atomic
// rewrite after the step succeeded: STEPNAME="BUILD" (the build it migrated from).
#pragma once

#include <cstdint>

// The state file of the records.
inline constexpr const char* kConfigStepRecordFile = "/usr/velm/etc/.configupdate_done";

// The pre-upgrade build of the walk in progress (set by ConfigUpdateRunSteps; 0 outside one).
uint32_t ConfigUpdateCurrentBuild();
void ConfigUpdateSetCurrentBuild(uint32_t build);

// True when `step` has a completion record.
bool ConfigStepDone(const char* step);
// Records that `step` completed, migrating from the current walk's build. 0 or -1.
int ConfigStepMarkDone(const char* step);
