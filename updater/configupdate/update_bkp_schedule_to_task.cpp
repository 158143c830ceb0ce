// update_bkp_schedule_to_task.cpp: UpdateBkpScheduleToTask and MoveBkpScheduleToTask. Old
// firmware scheduled each backup task with a crontab line running its program; the new
// firmware keeps the schedule as a task of the task scheduler, and the backup task names
// that task in its `schedule_id` ("-1": no schedule). A task is of the LUN kinds when it
// stands in the LUN file; it goes to the network when its `bkp_server` or `bkp_ip` is set.
//
// A move makes three writes in this order: the task (whose crontab line the task scheduler
// writes), the backup task's `schedule_id` (with `dest_type` for the LUN kinds, in the same
// rewrite of the section), and the removal of the old crontab line. The old line goes only
// once the task that replaces it has a crontab line of its own, so a backup never stops
// running. A move cut short, or one whose old line could not be removed, is finished by a
// later run: the task of the section is found (by its `schedule_id`, or among the stored
// tasks by its application, action and command) and never made twice, the missing writes
// are made, and until then the step reports a failure. A run that finds nothing to do
// writes nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "backup_kinds.h"
#include "sched/velm_sched.h"
#include "task_record.h"
#include "steps_tasks.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_keys.h"

namespace {

using namespace velm::base;
using namespace taskrecord;
using namespace backupkinds;

constexpr const char* kSectionLineFormat = kQuotedSectionLine;

struct TaskListFree {
    void operator()(VELM_SCHED_TASK* list) const { VELMSchedTaskListFree(list); }
};

// The id of the stored task of backup task `task` of `file` (see IsSectionTask), 0 when
// there is none, -1 when the tasks cannot be read (logged).
int FindSectionTask(const char* file, const char* task)
{
    VELM_SCHED_TASK* first = nullptr;
    if (velmschedule_list(&first) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to list tasks. ");
        return -1;
    }
    std::unique_ptr<VELM_SCHED_TASK, TaskListFree> list(first);
    for (const VELM_SCHED_TASK* t = list.get(); t; t = t->next)
        if (IsSectionTask(*t, file, task)) return t->id;
    return 0;
}

// Whether the task with `id` has its line in the crontab (enabled, with a schedule the task
// scheduler can write); logged when not.
bool TaskScheduled(int id, const char* task)
{
    int status = 2;
    char comment[256] = "";
    if (velmschedule_status(id, &status, comment, sizeof comment) != 0 || status != 0 ||
        strncmp(comment, "scheduled", 9) != 0) {
        VLOG(LOG_ERR, "task [%d] of task [%s] has no crontab line (%s), old schedule kept", id,
             task, comment);
        return false;
    }
    return true;
}

// Creates the task of `schedule`; its id, or -1 (logged). A schedule that would give a task
// without a crontab line (no week day) makes no task.
int CreateTask(const VELMSCHEDULE& schedule, const char* task, int kind)
{
    if ((schedule.wday & VELM_SCHEDULE_EVERY_DAY) == 0) {
        VLOG(LOG_ERR, "crontab line of task [%s] runs on no week day, not moved", task);
        return -1;
    }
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
    if (!TaskScheduled(id, task)) {
        VELMSchedTaskDelete(id); // the old line goes on scheduling the backup
        return -1;
    }
    return id;
}

// `dest_type` of a LUN task whose move made a task: "0" local, "1" network. A value that
// already says the same (also in the newer words) stays.
const char* LunDestType(const char* file, const char* task, int kind)
{
    char value[32] = "";
    VLIBCFileGetSectionValue(file, task, "dest_type", value, sizeof value);
    if (kind == kLunNetwork)
        return strcmp(value, "1") == 0 || strcmp(value, "network") == 0 ? nullptr : "1";
    return strcmp(value, "0") == 0 || strcmp(value, "internal") == 0 ||
                   strcmp(value, "external") == 0
               ? nullptr
               : "0";
}

// Writes `schedule_id` (and `dest_type` when given) of section `task` in one rewrite.
bool WriteSection(const char* file, const char* task, const std::string& id, const char* destType)
{
    // One loan of the hash per statement (see HandleRef).
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(1024));
    bool ok = hash && VLIBCFileGetSection(file, task, HandleRef(hash)) > 0;
    ok = ok && VLIBCSzHashSetValue(HandleRef(hash), "schedule_id", id.c_str()) >= 0;
    if (destType) ok = ok && VLIBCSzHashSetValue(HandleRef(hash), "dest_type", destType) >= 0;
    ok = ok && VLIBCFileSetSection(file, task, nullptr, hash.get(), kSectionLineFormat) == 1;
    if (!ok)
        VLOG(LOG_ERR, "VLIBCFileSetSectionValue() failed!! task=[%s], velmerr=[0x%04X]", task,
             VLIBCErrGet());
    return ok;
}

} // namespace

int MoveBkpScheduleToTask(const char* cmd, const char* file, const char* task, int kind)
{
    if (!cmd || !file || !task || kind < kLocal || kind > kLunNetwork) return -1;
    char stored[1024] = "";
    VLIBCFileGetSectionValue(file, task, "schedule_id", stored, sizeof stored);
    const ScheduleId storedId = ParseScheduleId(stored);
    VELMSCHEDULE schedule{};
    const int line = VELMScheduleGet(cmd, &schedule);
    if (line < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to read the crontab line of task [%s] ", task);
        return -1;
    }
    if (line == 0 && storedId.form == ScheduleId::kTask) return 0; // moved

    // The task of this section: the one `schedule_id` names, else one stored without its id.
    int id = 0;
    UniqueTask record(VELMSchedTaskAlloc());
    if (!record) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to new task. ");
        return -1;
    }
    if (storedId.form == ScheduleId::kTask && VELMSchedTaskLoad(storedId.id, record.get()) == 0 &&
        IsSectionTask(*record, file, task))
        id = storedId.id;
    if (id == 0 && (id = FindSectionTask(file, task)) < 0) return -1;

    if (line == 0 && id == 0) {
        // No schedule: "-1", unless the section says so already.
        if (storedId.form == ScheduleId::kNone && strcmp(stored, "-1") == 0) return 0;
        return WriteSection(file, task, "-1", nullptr) ? 0 : -1;
    }
    const bool created = id == 0;
    if (created && (id = CreateTask(schedule, task, kind)) < 0) return -1;
    if (!created && line == 1 && !TaskScheduled(id, task)) return -1;

    const char* destType =
        (kind == kLunLocal || kind == kLunNetwork) ? LunDestType(file, task, kind) : nullptr;
    const std::string value = std::to_string(id);
    if ((value != stored || destType) && !WriteSection(file, task, value, destType)) return -1;
    if (line == 1 && VELMScheduleRemove(cmd) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove the crontab line of task [%s] ", task);
        return -1;
    }
    return 0;
}

int UpdateBkpScheduleToTask(const StepEnv&)
{
    int result = 0;
    for (int kind : {kLocal, kNetwork, kCloud}) {
        const Kind& k = kKinds[kind];
        vlibc::UniqueList list(VLIBCSzListAlloc(1024));
        if (!list) {
            VLOG(LOG_ERR, "Out of memory");
            return -1;
        }
        if (VLIBCFileEnumSection(k.file, HandleRef(list)) <= 0) continue;
        for (int i = 0; i < list->count; ++i) {
            const char* task = VLIBCSzListGet(list.get(), i);
            if (MoveBkpScheduleToTask(OldCommand(k, task).c_str(), k.file, task, kind) < 0)
                result = -1;
        }
    }
    vlibc::UniqueList list(VLIBCSzListAlloc(1024));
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
            if (MoveBkpScheduleToTask(OldCommand(kKinds[kind], task).c_str(), lunFile, task, kind) <
                0)
                result = -1;
        }
    }
    return result;
}
