// update_smart_test_tasks.cpp: UpdateSmartTestTasks. Old firmware listed its scheduled SMART
// disk tests in "/usr/velm/etc/smarttasks.info", one per line:
//   disk \t type \t weekday mask (hex) \t hour:minute
// and ran them from crontab lines of "/usr/velm/bin/smartctl". Each test becomes a task of
// the task scheduler; then the list and the old crontab lines go.
// Lines are read with bounded fields and must hold all five; a disk name of other than
// letters, digits, "_" and "-", a test type other than "quick" or "extend", or a time out of
// range is skipped with a log line (the name and type end up in a command line). When the
// walk fails part way, the list is rewritten with the tests not yet moved and the crontab
// lines stay, so nothing is lost and nothing is moved twice.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "sched/velm_sched.h"
#include "task_record.h"
#include "steps_tasks.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_files.h"

namespace {

using namespace velm::base;
using namespace taskrecord;

constexpr const char* kSmartTasks = "/usr/velm/etc/smarttasks.info";
constexpr const char* kOldCommand = "/usr/velm/bin/smartctl";
constexpr int kMaxLines = 4096;

struct SmartTest {
    char disk[16];
    char type[16];
    unsigned mask;
    int hour, minute;
};

bool ValidName(const char* text)
{
    if (!*text) return false;
    for (const char* p = text; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '_' || *p == '-'))
            return false;
    return true;
}

bool Parse(const char* line, SmartTest* test)
{
    if (sscanf(line, "%15s\t%15s\t%x\t%d:%d", test->disk, test->type, &test->mask, &test->hour,
               &test->minute) != 5)
        return false;
    return ValidName(test->disk) &&
           (strcmp(test->type, "quick") == 0 || strcmp(test->type, "extend") == 0) &&
           test->mask > 0 && test->mask <= 0x7f && test->hour >= 0 && test->hour <= 23 &&
           test->minute >= 0 && test->minute <= 59;
}

std::string JsonEscape(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

std::string TaskName(const char* disk)
{
    DISK_PATH_INFO info{};
    char name[256];
    if (disk_path_parse(disk, &info) != 1) info.kind = DISK_KIND_OTHER;
    switch (info.kind) {
    case DISK_KIND_INTERNAL:
        snprintf(name, sizeof name, "Test on disk %d", info.number);
        break;
    case DISK_KIND_EXPANSION:
        snprintf(name, sizeof name, "Test on %s disk %d", info.unit, info.number);
        break;
    case DISK_KIND_ESATA:
        snprintf(name, sizeof name, "Test on eSata");
        break;
    default:
        snprintf(name, sizeof name, "Test on %s", disk);
    }
    return name;
}

void Fill(VELM_SCHED_TASK* t, const SmartTest& test)
{
    VELMSchedTaskSetName(t, TaskName(test.disk).c_str());
    if (test.mask == 0x7f)
        VELMSchedTaskSetDaily(t);
    else
        VELMSchedTaskSetWeekly(t);
    VELMSchedTaskSetWeek(t, WeekText(test.mask).c_str());
    VELMSchedTaskSetEnabled(t, 1);
    VELMSchedTaskSetOwner(t, 0);
    VELMSchedTaskSetRunHour(t, test.hour);
    VELMSchedTaskSetRunMin(t, test.minute);
    VELMSchedTaskSetRepeatHour(t, 0);
    VELMSchedTaskSetLastWorkHour(t, test.hour);
    VELMSchedTaskSetSimpleEditForm(t, 0);
    VELMSchedTaskSetCanEditName(t, 1);
    VELMSchedTaskSetCanEditOwner(t, 0);
    VELMSchedTaskSetCanRunAppSameTime(t, 1);
    VELMSchedTaskSetCanRunTaskSameTime(t, 1);
    VELMSchedTaskSetListable(t, 1);
    VELMSchedTaskSetApp(t, "VELM.VDS.TaskScheduler.SMART");
    VELMSchedTaskSetAppName(t, "#smart:smart_toolbar_smart_test#");
    std::string args = "{\"selected_disks\":\"" + JsonEscape(test.disk) +
                       "\",\"test_range\":\"sel\",\"test_style\":\"" + JsonEscape(test.type) +
                       "\"}";
    VELMSchedTaskSetAppArgs(t, args.c_str());
    VELMSchedTaskSetAction(t, strcmp(test.type, "quick") == 0
                                  ? "\"#smart:smart_desc_quick_sel#\""
                                  : "\"#smart:smart_desc_extend_sel#\"");
    std::string cmd = std::string("/usr/velm/bin/velm_smart_test --type=") + test.type +
                      " --disk=sel " + test.disk;
    VELMSchedTaskSetCmd(t, cmd.c_str());
}

// Keeps only `lines` in the list (the tests not yet moved).
bool KeepLines(const std::vector<std::string>& lines)
{
    FileRewrite rewrite;
    if (!rewrite.open(kSmartTasks)) return false;
    for (const std::string& line : lines)
        if (!rewrite.write(line)) return false;
    return rewrite.commit();
}

// Removes every crontab line of the old command (cron is not signalled); false on failure.
bool RemoveOldLines()
{
    for (int i = 0; i < kMaxLines; ++i) {
        char line[1024];
        int found = VLIBCFileGetLine("/etc/crontab", kOldCommand, line, sizeof line, 0);
        if (found == 0) return true;
        if (found < 0 || VELMScheduleRemoveNoHup(kOldCommand) != 0) return false;
    }
    return false;
}

} // namespace

int UpdateSmartTestTasks(const StepEnv&)
{
    UniqueFile in(fopen(kSmartTasks, "re"));
    if (!in) return 0;
    UniqueTask record(VELMSchedTaskAlloc());
    if (!record) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to new task. ");
        VLOG(LOG_ERR, "Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    std::vector<std::string> lines;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, in.get()))
        lines.emplace_back(buffer);
    in.reset();

    int result = 0;
    size_t moved = 0;
    for (; moved < lines.size(); ++moved) {
        SmartTest test{};
        if (!Parse(lines[moved].c_str(), &test)) {
            std::string shown = lines[moved].substr(0, lines[moved].find('\n'));
            VLOG(LOG_ERR, "skipped SMART test line [%s]", shown.c_str());
            continue;
        }
        if (VELMSchedTaskLoad(-1, record.get()) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "Load default task failed. ");
            result = -1;
            break;
        }
        Fill(record.get(), test);
        if (VELMSchedTaskSave(record.get()) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "Save task failed. ");
            result = -1;
            break;
        }
    }
    if (result == 0) {
        // Every test is a task now: the list goes first, so that a failure below cannot
        // move a test twice.
        if (!step_files::RemoveFile(kSmartTasks))
            VLOG(LOG_ERR, "Failed to remove %s (%m)", kSmartTasks);
        if (!RemoveOldLines()) {
            VLOG_ERRSTATE(LOG_ERR, "Failed to remove %s from /etc/crontab ", kOldCommand);
            result = -1;
        }
    } else if (!KeepLines({lines.begin() + static_cast<long>(moved), lines.end()})) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to keep the SMART tests not yet moved in %s ", kSmartTasks);
    }
    if (result != 0) VLOG(LOG_ERR, "Failed to move smarttasks.info to task scheduler");
    return result;
}
