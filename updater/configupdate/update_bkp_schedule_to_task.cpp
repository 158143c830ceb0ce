// update_bkp_schedule_to_task.cpp: UpdateBkpScheduleToTask and MoveBkpScheduleToTask. Old
// firmware scheduled each backup task with a crontab line running its program; the new
// firmware keeps the schedule as a task of the task scheduler, and the backup task names
// that task in its `schedule_id` ("-1": no schedule). A task is of the LUN kinds when it
// stands in the LUN file; it goes to the network when its `bkp_server` or `bkp_ip` is set.
// The crontab line is removed only after the task was saved and its id read, so a task
// that cannot be moved keeps its old schedule. A `schedule_id` above 0 is never replaced:
// run again (when the crontab lines are gone) the step leaves the tasks it made in place.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/unique.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "backup_kinds.h"
#include "sched/velm_sched.h"
#include "task_record.h"
#include "steps_tasks.h"
#include "velmsdk.h"
#include "vlibc.h"

namespace {

using namespace vlibc::internal;
using namespace taskrecord;
using namespace backupkinds;

constexpr const char* kSectionLineFormat = "\t%s=\"%s\"\n";

long ScheduleId(const char* file, const char* task)
{
    char value[1024] = "";
    if (VLIBCFileGetSectionValue(file, task, "schedule_id", value, sizeof value) < 0) return 0;
    return strtol(value, nullptr, 10);
}

// Creates the task of `schedule`; its id, or -1 (logged).
long CreateTask(const VELMSCHEDULE& schedule, const char* task, int kind)
{
    UniqueTask record(VELMSchedTaskAlloc());
    if (!record) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to new task. ");
        return -1;
    }
    const Kind& k = kKinds[kind];
    VELM_SCHED_TASK* t = record.get();
    std::string cmd = TaskCommand(k.program, k.option, task);
    VELMSchedTaskSetID(t, -1);
    VELMSchedTaskSetCmd(t, cmd.c_str());
    VELMSchedTaskSetEnabled(t, 1);
    VELMSchedTaskSetName(t, task);
    VELMSchedTaskSetAppName(t, "#backup:app_name#");
    VELMSchedTaskSetApp(t, k.app);
    VELMSchedTaskSetAction(t, k.action);
    VELMSchedTaskSetWeek(t, WeekText(schedule.wday).c_str());
    VELMSchedTaskSetWeekly(t);
    VELMSchedTaskSetRunHour(t, schedule.hour);
    VELMSchedTaskSetRunMin(t, schedule.min);
    if (schedule.last_hour > 0) VELMSchedTaskSetLastWorkHour(t, schedule.last_hour);
    if (schedule.hour_interval > 0) VELMSchedTaskSetRepeatHour(t, schedule.hour_interval);
    VELMSchedTaskSetCanRunAppSameTime(t, 1);
    VELMSchedTaskSetCanRunTaskSameTime(t, 1);
    VELMSchedTaskSetCanRunFromUI(t, 0);
    VELMSchedTaskSetOwner(t, 0);
    VELMSchedTaskSetCanEditName(t, 0);
    VELMSchedTaskSetCanEditOwner(t, 0);
    if (VELMSchedTaskSave(t) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Save task failed. ");
        return -1;
    }
    int id = -1;
    if (VELMSchedTaskGetID(&id, t) != 0 || id <= 0) {
        VLOG_ERRSTATE(LOG_ERR, "Get schedule id failed. ");
        return -1;
    }
    return id;
}

} // namespace

int MoveBkpScheduleToTask(const char* cmd, const char* file, const char* task, int kind)
{
    if (!cmd || !file || !task || kind < kLocal || kind > kLunNetwork) return -1;
    if (ScheduleId(file, task) > 0) return 0; // moved before
    long id = -1;
    VELMSCHEDULE schedule{};
    if (VELMScheduleGet(cmd, &schedule) == 1) {
        id = CreateTask(schedule, task, kind);
        if (id < 0) return -1;
        if (VELMScheduleRemove(cmd) != 0)
            VLOG_ERRSTATE(LOG_ERR, "Failed to remove the crontab line of task %s ", task);
    }
    std::string value = std::to_string(id);
    if (VLIBCFileSetSectionValue(file, task, "schedule_id", value.c_str(), kSectionLineFormat) !=
        0) {
        VLOG(LOG_ERR, "VLIBCFileSetSectionValue() failed!! task=[%s], velmerr=[0x%04X]", task,
             VLIBCErrGet());
        return -1;
    }
    if (id > 0 && (kind == kLunLocal || kind == kLunNetwork)) {
        if (VLIBCFileSetSectionValue(file, task, "dest_type", kind == kLunLocal ? "0" : "1",
                                     kSectionLineFormat) != 0)
            VLOG(LOG_ERR, "VLIBCFileSetSectionValue() failed!! task=[%s], velmerr=[0x%04X]", task,
                 VLIBCErrGet());
    }
    return 0;
}

int UpdateBkpScheduleToTask()
{
    for (int kind : {kLocal, kNetwork, kCloud}) {
        const Kind& k = kKinds[kind];
        UniqueList list(VLIBCSzListAlloc(1024));
        if (!list) {
            VLOG(LOG_ERR, "Out of memory");
            return -1;
        }
        if (VLIBCFileEnumSection(k.file, HandleRef(list)) <= 0) continue;
        for (int i = 0; i < list->count; ++i) {
            const char* task = VLIBCSzListGet(list.get(), i);
            MoveBkpScheduleToTask(OldCommand(k, task).c_str(), k.file, task, kind);
        }
    }
    UniqueList list(VLIBCSzListAlloc(1024));
    if (!list) {
        VLOG(LOG_ERR, "Out of memory");
        return -1;
    }
    const char* lunFile = kKinds[kLunLocal].file;
    if (VLIBCFileEnumSection(lunFile, HandleRef(list)) > 0) {
        for (int i = 0; i < list->count; ++i) {
            const char* task = VLIBCSzListGet(list.get(), i);
            VELM_LUNBKP_TASK conf;
            if (VELMLunBkpTaskGet(lunFile, task, &conf) != 1) {
                VLOG(LOG_ERR, "Failed to get task config, task = %s", task);
                continue;
            }
            int kind = (conf.bkp_server[0] || conf.bkp_ip[0]) ? kLunNetwork : kLunLocal;
            MoveBkpScheduleToTask(OldCommand(kKinds[kind], task).c_str(), lunFile, task, kind);
        }
    }
    return 0;
}
