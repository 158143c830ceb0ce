// update_bkp_task_command.cpp: UpdateBkpTaskCommand and UpdateBackupSchedSetting. The task
// of every backup task with a `schedule_id` gets the command of the new firmware (program,
// option, the task's name as one shell word) and may run at the same time as other runs of
// its application and of itself.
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
#include "vlibc.h"

namespace {

using namespace vlibc::internal;
using namespace taskrecord;
using namespace backupkinds;

} // namespace

int UpdateBackupSchedSetting(const char* file, const char* program, const char* option)
{
    if (!file || !program || !option) return -1;
    UniqueList list(VLIBCSzListAlloc(1024));
    if (!list) {
        VLOG(LOG_ERR, "Out of memory.");
        return -1;
    }
    if (VLIBCFileEnumSection(file, HandleRef(list)) <= 0) return 0;
    for (int i = 0; i < list->count; ++i) {
        const char* task = VLIBCSzListGet(list.get(), i);
        char value[1024] = "";
        if (VLIBCFileGetSectionValue(file, task, "schedule_id", value, sizeof value) < 0) continue;
        long id = strtol(value, nullptr, 10);
        if (id <= 0) continue;
        UniqueTask record(VELMSchedTaskAlloc());
        if (!record) {
            VLOG(LOG_ERR, "Failed to malloc task");
            return -1;
        }
        if (VELMSchedTaskLoad(id, record.get()) != 0) {
            VLOG(LOG_ERR, "Failed to load schedule.");
            return -1;
        }
        std::string cmd = TaskCommand(program, option, task);
        VELMSchedTaskSetCmd(record.get(), cmd.c_str());
        VELMSchedTaskSetCanRunAppSameTime(record.get(), 1);
        VELMSchedTaskSetCanRunTaskSameTime(record.get(), 1);
        if (VELMSchedTaskSave(record.get()) != 0) VLOG_ERRSTATE(LOG_ERR, "Save task failed. ");
    }
    return 0;
}

int UpdateBkpTaskCommand()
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
    for (const Walk& walk : walks) {
        const Kind& k = kKinds[walk.kind];
        if (UpdateBackupSchedSetting(k.file, k.program, k.option) < 0)
            VLOG(LOG_ERR, "%s", walk.failure);
    }
    return 0;
}
