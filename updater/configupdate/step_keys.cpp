// step_keys.cpp: shapes the migration steps repeat (see step_keys.h).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "step_keys.h"
#include "vlibc.h"

int MoveKey(const char* file, const char* from, const char* to, const char* logTail)
{
    char value[32] = "";
    // A result below 1 counts as no `from`: 1 is returned and nothing in the file is written.
    if (VLIBCFileGetKeyValue(file, from, value, sizeof(value), 0) < 1) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get %s in %s.%s", from, file, logTail);
        return 1;
    }
    // The new key is written before the old one is removed; if the removal then fails, both keys
    // stay and -1 is returned.
    if (VLIBCFileSetKeyValue(file, to, value, kQuotedLine) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to add %s in %s.%s", to, file, logTail);
        return -1;
    }
    if (VLIBCFileRemoveKey(file, from) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove %s in %s.%s", from, file, logTail);
        return -1;
    }
    return 0;
}
