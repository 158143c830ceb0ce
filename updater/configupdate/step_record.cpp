// step_record.cpp: the completion records of the rows that run once (see step_record.h).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <sys/stat.h>

#include <string>

#include "step_record.h"
#include "vlibc_kv.h"
#include "step_keys.h"

bool ConfigStepDone(const char* step)
{
    char value[32] = "";
    // A null step counts as not done, as does any read whose result is not above zero.
    return step && VLIBCFileGetKeyValue(kConfigStepRecordFile, step, value, sizeof(value), 0) > 0;
}

int ConfigStepMarkDone(const char* step, uint32_t build)
{
    if (!step) return -1;
    // The build is stored in decimal and quoted, e.g. 3767 becomes "3767".
    const std::string value = std::to_string(build);
    struct stat st;
    // The check comes before the write, so only a record file this call creates is narrowed to
    // 0600; an existing one keeps its mode.
    const bool existed = stat(kConfigStepRecordFile, &st) == 0;
    if (VLIBCFileSetKeyValue(kConfigStepRecordFile, step, value.c_str(), kQuotedLine) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "failed to record the completion of %s", step);
        return -1;
    }
    if (!existed) chmod(kConfigStepRecordFile, 0600);
    return 0;
}
