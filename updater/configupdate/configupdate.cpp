// configupdate.cpp: the configuration upgrade's dispatcher. The boot scripts start the
// updater at fixed points of start-up with an event name and a version file; the build
// that the system had before the upgrade and the event select the rows of a step table.
#define VLOG_MODULE "libconfigupdate"
#include "helpers/errors.h"
#include "helpers/number_text.h"

#include <cstdlib>
#include <cstring>

#include "configupdate.h"
#include "step_record.h"
#include "vlibc_kv.h"

namespace {

struct EventName {
    const char* name;
    int32_t code;
};

constexpr EventName kEvents[] = {
    {"before_network_start", kEventBeforeNetworkStart},
    {"before_space_assemble", kEventBeforeSpaceAssemble},
    {"before_scemd_start", kEventBeforeScemdStart},
    {"before_service_start", kEventBeforeServiceStart},
    {"all", kEventAll},
};

} // namespace

int32_t ConfigUpdateEventCode(const char* name)
{
    if (!name) return -1;
    for (const EventName& event : kEvents)
        if (strcmp(event.name, name) == 0) return event.code;
    return -1;
}

int ConfigUpdateReadOrigin(const char* versionFile, const char* eventName, UpgradeOrigin* origin)
{
    if (!versionFile || !eventName || !origin) {
        VLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    int32_t event = ConfigUpdateEventCode(eventName);
    if (event < 0) {
        VLOG(LOG_ERR, "bad parameters: %s", eventName);
        return -1;
    }
    // Absent, without a value ("buildnumber=") or too long: unreadable. An empty value ("")
    // is read and then fails its conversion below.
    char build[64] = "";
    if (VLIBCFileGetKeyValue(versionFile, "buildnumber", build, sizeof(build), 0) < 1) {
        VLOG(LOG_ERR, "failed to get buildnumber from %s", versionFile);
        return -1;
    }
    int32_t buildNumber = vlibc::internal::TextToInt32(build);
    if (buildNumber == 0) {
        VLOG(LOG_ERR, "bad original version number: %s, event: %s", build, eventName);
        return -1;
    }
    char smallfix[64] = "";
    int32_t smallfixnumber = -1;
    if (VLIBCFileGetKeyValue(versionFile, "smallfixnumber", smallfix, sizeof(smallfix), 0) >= 1)
        smallfixnumber = vlibc::internal::TextToInt32(smallfix);

    origin->buildNumber = buildNumber;
    origin->smallfixnumber = smallfixnumber;
    origin->event = event;
    VLOG(LOG_ERR, "Original info before upgrade, vomversion: %d, smallfixnumber: %d, event: %s",
         buildNumber, smallfixnumber, eventName);
    return 0;
}

int ConfigUpdateRunSteps(int32_t buildNumber, int32_t event, const ConfigUpdateStep* table)
{
    if (!table || !table[0].step) return 0;
    // Compared unsigned: a negative build in the version file lies above every row.
    const uint32_t origin = static_cast<uint32_t>(buildNumber);
    ConfigUpdateSetCurrentBuild(origin); // named by the completion records of the steps
    bool failed = false;
    for (const ConfigUpdateStep* row = table; row->step; ++row) {
        if (event != row->event && event != kEventAll) continue;
        if (row->build == 0) {
            if (row->step() < 0) {
                VLOG(LOG_ERR, "failed to update config for version: %d", buildNumber);
                failed = true;
            }
        } else if (row->build >= origin) {
            VLOG(LOG_ERR, "update config for version: %d", static_cast<int>(row->build));
            if (row->step() < 0) {
                VLOG(LOG_ERR, "failed to exec %d", static_cast<int>(row->build));
                failed = true;
            }
        }
    }
    return failed ? -1 : 0;
}
