// migrate_noop.cpp: a row of the system table that has nothing left to migrate; it keeps
// its place so that the table's rows stay where the boot scripts expect them.
#include "steps_settings.h"

int MigrateNoop(const StepEnv&)
{
    return 0;
}
