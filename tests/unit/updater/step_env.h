// step_env.h: what a test hands a migration step it calls directly, outside a walk: the
// end-of-update event, an old pre-upgrade build, no journal (no change guard is installed).
#pragma once

#include "configupdate/configupdate.h"

inline const StepEnv kTestStepEnv{kEventAll, 2000, "test", nullptr};

#include <cstring>

// Runs the row `name` of the program's tables alone through the dispatcher, as a walk with
// event "all" from `build` runs it (its journal, and the completion record of a row that
// runs once). The walk's result: 0, or -1 when the step failed.
inline int RunRowAlone(const char* name, int32_t build = 2000)
{
    for (const ConfigUpdateStep* table : {kVersionedStepTable, kSystemStepTable})
        for (; table->step; ++table)
            if (strcmp(table->name, name) == 0) {
                const ConfigUpdateStep rows[] = {*table, CONFIG_UPDATE_STEP_END};
                return ConfigUpdateRunSteps(build, kEventAll, rows);
            }
    return -2;
}
