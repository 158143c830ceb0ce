// step_tables.cpp: the two constant step tables of the configuration upgrade. Rows run in
// the order they stand (not strictly ascending by build): several steps rely on an
// earlier row having run first in the same invocation. Each table ends with its
// terminator row.
#include "configupdate.h"
#include "steps_tasks.h"

// Housekeeping of every invocation: build-0 rows only.
const ConfigUpdateStep kSystemStepTable[] = {
    CONFIG_UPDATE_STEP_END,
};

// Four build-0 rows, then rows with builds: a row runs for every system whose
// pre-upgrade build is at or below its own.
const ConfigUpdateStep kVersionedStepTable[] = {
    {0, UpdateCrondConf, kEventBeforeServiceStart},
    {2173, UpdateBkpConf, kEventBeforeServiceStart},
    {3716, UpdateLogConvert, kEventBeforeServiceStart},
    CONFIG_UPDATE_STEP_END,
};
