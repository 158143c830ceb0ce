// configupdate.cpp: the configuration upgrade's dispatcher. The boot scripts start the
// updater at fixed points of start-up with an event name and a version file; the build
// that the system had before the upgrade and the event select the rows of a step table.
#define VLOG_MODULE "libconfigupdate"
#include "helpers/errors.h"
#include "helpers/number_text.h"

#include <cstdlib>
#include <cstring>

#include "configupdate.h"
#include "step_journal.h"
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
    int32_t buildNumber = velm::base::TextToInt32(build);
    if (buildNumber == 0) {
        VLOG(LOG_ERR, "bad original version number: %s, event: %s", build, eventName);
        return -1;
    }
    char smallfix[64] = "";
    int32_t smallfixnumber = -1;
    if (VLIBCFileGetKeyValue(versionFile, "smallfixnumber", smallfix, sizeof(smallfix), 0) >= 1)
        smallfixnumber = velm::base::TextToInt32(smallfix);

    origin->buildNumber = buildNumber;
    origin->smallfixnumber = smallfixnumber;
    origin->event = event;
    VLOG(LOG_ERR, "Original info before upgrade, vomversion: %d, smallfixnumber: %d, event: %s",
         buildNumber, smallfixnumber, eventName);
    return 0;
}

namespace {

// Runs one row under its journal (step_journal.h): the journal is the change guard while the
// step runs, and is removed when it returns. A row that runs once records its completion
// under the same journal, so that a cut leaves either the old state without a record or the
// new state with it; when such a step fails, its changes are taken back, since it could not
// tell them apart the next time.
int RunRow(const ConfigUpdateStep& row, int32_t event, uint32_t origin)
{
    if (row.once && ConfigStepDone(row.name)) return 0;
    StepJournal journal(row.name, row.writes, row.once ? kConfigStepRecordFile : nullptr);
    const StepEnv env{event, origin, row.name, &journal};
    journal.Install();
    int result = row.step(env);
    if (journal.failed())
        result = -1; // nothing was changed
    else if (result >= 0 && row.once && ConfigStepMarkDone(row.name, origin) < 0)
        result = -1;
    journal.Uninstall();
    if (result < 0 && row.once) {
        if (!journal.RollBack()) VLOG(LOG_ERR, "failed to take back the changes of %s", row.name);
    } else if (!journal.Commit()) {
        result = -1;
    }
    return result;
}

} // namespace

int ConfigUpdateRecover()
{
    return StepJournalRecover();
}

int ConfigUpdateRunSteps(int32_t buildNumber, int32_t event, const ConfigUpdateStep* table)
{
    // Before anything else: what a walk cut short left half done is put back as it was.
    StepJournalRecover();
    if (!table || !table[0].step) return 0;
    // Compared unsigned: a negative build in the version file lies above every row.
    const uint32_t origin = static_cast<uint32_t>(buildNumber);
    bool failed = false;
    for (const ConfigUpdateStep* row = table; row->step; ++row) {
        if (event != row->event && event != kEventAll) continue;
        if (row->build == 0) {
            if (RunRow(*row, event, origin) < 0) {
                VLOG(LOG_ERR, "failed to update config for version: %d", buildNumber);
                failed = true;
            }
        } else if (row->build >= origin) {
            VLOG(LOG_ERR, "update config for version: %d", static_cast<int>(row->build));
            if (RunRow(*row, event, origin) < 0) {
                VLOG(LOG_ERR, "failed to exec %d", static_cast<int>(row->build));
                failed = true;
            }
        }
    }
    return failed ? -1 : 0;
}
