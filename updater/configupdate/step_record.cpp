// step_record.cpp: the completion records of migration steps (see step_record.h).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <sys/stat.h>

#include <string>

#include "step_record.h"
#include "vlibc_kv.h"

namespace {
uint32_t gCurrentBuild = 0;
}

uint32_t ConfigUpdateCurrentBuild()
{
    return gCurrentBuild;
}
void ConfigUpdateSetCurrentBuild(uint32_t build)
{
    gCurrentBuild = build;
}

bool ConfigStepDone(const char* step)
{
    char value[32] = "";
    return step && VLIBCFileGetKeyValue(kConfigStepRecordFile, step, value, sizeof(value), 0) > 0;
}

int ConfigStepMarkDone(const char* step)
{
    if (!step) return -1;
    std::string build = std::to_string(gCurrentBuild);
    struct stat st;
    bool existed = stat(kConfigStepRecordFile, &st) == 0;
    if (VLIBCFileSetKeyValue(kConfigStepRecordFile, step, build.c_str(), "%s=\"%s\"\n") < 0) {
        VLOG_ERRSTATE(LOG_ERR, "failed to record the completion of %s", step);
        return -1;
    }
    if (!existed) chmod(kConfigStepRecordFile, 0600);
    return 0;
}
