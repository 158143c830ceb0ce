// update_bkp_task_command.cpp: UpdateBkpTaskCommand and UpdateBackupSchedSetting. The task
// of every backup task with a `schedule_id` gets the command of the new firmware (program,
// option, the task's name as one shell word) and may run at the same time as other runs of
// its application and of itself.
// A `schedule_id` may be stale: only a task that is this backup task's own (see
// IsSectionTask) is rewritten; any other, and an id that does not load, is logged and left
// alone, the walk goes on, and the step reports the failure. A task already in the new form
// is not saved again (a save rewrites the tasks file and the crontab).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "backup_kinds.h"
#include "sched/velm_sched.h"
#include "task_record.h"
#include "steps_tasks.h"
#include "vlibc.h"

namespace {

using namespace velm::base;
using namespace taskrecord;
using namespace backupkinds;

} // namespace

int UpdateBackupSchedSetting(const char* file, const char* program, const char* option)
{
    if (!file || !program || !option) return -1;
    vlibc::UniqueList list(VLIBCSzListAlloc(1024));
    if (!list) {
        VLOG(LOG_ERR, "Out of memory.");
        return -1;
    }
    if (VLIBCFileEnumSection(file, HandleRef(list)) <= 0) return 0;
    UniqueTask record(VELMSchedTaskAlloc());
    if (!record) {
        VLOG(LOG_ERR, "Failed to malloc task");
        return -1;
    }
    int result = 0;
    for (int i = 0; i < list->count; ++i) {
        const char* task = VLIBCSzListGet(list.get(), i);
        char value[1024] = "";
        if (VLIBCFileGetSectionValue(file, task, "schedule_id", value, sizeof value) < 0) continue;
        const ScheduleId id = ParseScheduleId(value);
        if (id.form == ScheduleId::kNone) continue;
        if (id.form == ScheduleId::kBad) {
            VLOG(LOG_ERR, "schedule_id [%s] of task [%s] in %s is not a task id", value, task,
                 file);
            result = -1;
            continue;
        }
        if (VELMSchedTaskLoad(id.id, record.get()) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "Failed to load schedule. task=[%s], id=[%d] ", task, id.id);
            result = -1;
            continue;
        }
        if (!IsSectionTask(*record, file, task)) {
            VLOG(LOG_ERR, "task [%d] named by task [%s] in %s is not its backup task, left alone",
                 id.id, task, file);
            result = -1;
            continue;
        }
        const std::string cmd = TaskCommand(program, option, task);
        if (cmd == record->cmd && VELMSchedTaskCanRunAppSameTime(record.get()) == 1 &&
            VELMSchedTaskCanRunTaskSameTime(record.get()) == 1)
            continue; // already in the new form
        VELMSchedTaskSetCmd(record.get(), cmd.c_str());
        VELMSchedTaskSetCanRunAppSameTime(record.get(), 1);
        VELMSchedTaskSetCanRunTaskSameTime(record.get(), 1);
        if (VELMSchedTaskSave(record.get()) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "Save task failed. ");
            result = -1;
        }
    }
    return result;
}

int UpdateBkpTaskCommand(const StepEnv&)
{
    struct Walk {
        int kind;
        const char* failure;
    };
    static const Walk walks[] = {
        {kLocal, "UpdateBackupSchedSetting() failed, local backup."},
        {kNetwork, "UpdateBackupSchedSetting() failed, network backup."},
        {kCloud, "UpdateBackupSchedSetting() failed, s3 backup"},
        {kLunLocal, "UpdateBackupSchedSetting() failed, lun backup"},
    };
    int result = 0;
    for (const Walk& walk : walks) {
        const Kind& k = kKinds[walk.kind];
        if (UpdateBackupSchedSetting(k.file, k.program, k.option) < 0) {
            VLOG(LOG_ERR, "%s", walk.failure);
            result = -1;
        }
    }
    return result;
}
