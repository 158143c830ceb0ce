// step_record.h: completion records of the rows that run once (ConfigUpdateStep::once): steps
// whose effect cannot be recognised in the configuration afterwards (a rotation of values, an
// encryption whose output looks like its input). A versioned row normally runs twice for one
// upgrade (end of the update with "all", then at the next start-up), so the dispatcher records
// that such a row ran and skips it the second time. The records are one root-owned key/value
// file, written through the atomic rewrite after the step succeeded, under the row's journal
// (the record and the step's changes are committed together): ROWNAME="BUILD" (the build it
// migrated from).
#pragma once

#include <cstdint>

// The state file of the records.
inline constexpr const char* kConfigStepRecordFile = "/usr/velm/etc/.configupdate_done";

// True when `step` has a completion record.
bool ConfigStepDone(const char* step);
// Records that `step` completed, migrating from `build`. 0 or -1.
int ConfigStepMarkDone(const char* step, uint32_t build);
