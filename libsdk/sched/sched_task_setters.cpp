// sched_task_setters.cpp: the field setters of the task record. They never judge values:
// numbers are stored as given (the crontab writer and the trigger time judge them later) and
// texts are cut to their field.
#include <cstring>

#include "sched/sched_internal.h"

namespace {

// Stores the type number exactly as passed. The five public type setters pass 0 to 4, Once through
// Yearly.
int SetType(PVELM_SCHED_TASK pTask, int type)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    pTask->type = type;
    return 0;
}

// The member pointer lets one helper serve every flag field. Only exactly 1 sets the flag; 2, -1
// or any other value store 0.
int SetFlag(PVELM_SCHED_TASK pTask, int32_t VELM_SCHED_TASK::*field, int flag)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    pTask->*field = flag == 1 ? 1 : 0;
    return 0;
}

// The field type comes from the member pointer, so the value is converted to whatever the record
// declares. No range is checked.
template <typename Field, typename Value>
int SetNumber(PVELM_SCHED_TASK pTask, Field VELM_SCHED_TASK::*field, Value value)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    pTask->*field = static_cast<Field>(value);
    return 0;
}

// N is the declared size of the array member, so each text setter cuts to its own field.
template <size_t N>
int SetText(PVELM_SCHED_TASK pTask, char (VELM_SCHED_TASK::*field)[N], const char* szVal)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask") || SCHED_ARG_BAD(szVal, "((void *)0) != szVal"))
        return -1;
    char* out = pTask->*field;
    // strnlen stops at N-1 to leave room for the terminator. For a 32-byte field and a
    // 40-character value, 31 bytes are copied and out[31] becomes NUL.
    size_t n = strnlen(szVal, N - 1);
    // memmove still works when szVal overlaps the field, for example when the record's own text is
    // passed back in.
    memmove(out, szVal, n);
    out[n] = '\0';
    return 0;
}

} // namespace

extern "C" int VELMSchedTaskSetOnce(PVELM_SCHED_TASK pTask)
{
    return SetType(pTask, 0);
}

extern "C" int VELMSchedTaskSetDaily(PVELM_SCHED_TASK pTask)
{
    return SetType(pTask, 1);
}

extern "C" int VELMSchedTaskSetWeekly(PVELM_SCHED_TASK pTask)
{
    return SetType(pTask, 2);
}

extern "C" int VELMSchedTaskSetMonthly(PVELM_SCHED_TASK pTask)
{
    return SetType(pTask, 3);
}

extern "C" int VELMSchedTaskSetYearly(PVELM_SCHED_TASK pTask)
{
    return SetType(pTask, 4);
}

// Shares the 0-or-1 rule of the other flags, so whatever state value the record held before is
// replaced by 0 or 1.
extern "C" int VELMSchedTaskSetEnabled(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::state, flag);
}

extern "C" int VELMSchedTaskSetListable(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::listable, flag);
}

extern "C" int VELMSchedTaskSetCanEditName(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::can_edit_name, flag);
}

extern "C" int VELMSchedTaskSetCanEditOwner(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::can_edit_owner, flag);
}

extern "C" int VELMSchedTaskSetSimpleEditForm(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::simple_edit_form, flag);
}

extern "C" int VELMSchedTaskSetCanRunAppSameTime(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::can_run_app_same_time, flag);
}

extern "C" int VELMSchedTaskSetCanRunTaskSameTime(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::can_run_task_same_time, flag);
}

extern "C" int VELMSchedTaskSetCanRunFromUI(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::can_run_from_ui, flag);
}

extern "C" int VELMSchedTaskSetCanDeleteFromUI(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::can_delete_from_ui, flag);
}

extern "C" int VELMSchedTaskSetCanEditFromUI(PVELM_SCHED_TASK pTask, int flag)
{
    return SetFlag(pTask, &VELM_SCHED_TASK::can_edit_from_ui, flag);
}

// Owner and the start, run, repeat and last-work numbers are unsigned and unchecked here, so a run
// hour of 99 is stored unchanged.
extern "C" int VELMSchedTaskSetOwner(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::owner, value);
}

extern "C" int VELMSchedTaskSetStartYear(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::start_year, value);
}

extern "C" int VELMSchedTaskSetStartMonth(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::start_month, value);
}

extern "C" int VELMSchedTaskSetStartDay(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::start_day, value);
}

extern "C" int VELMSchedTaskSetRunHour(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::run_hour, value);
}

extern "C" int VELMSchedTaskSetRunMin(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::run_min, value);
}

extern "C" int VELMSchedTaskSetRepeatHour(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::repeat_hour, value);
}

extern "C" int VELMSchedTaskSetLastWorkHour(PVELM_SCHED_TASK pTask, unsigned int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::last_work_hour, value);
}

// An id equal to VELM_SCHED_TASK_NEW_ID makes VELMSchedTaskSave create a record instead of editing
// one.
extern "C" int VELMSchedTaskSetID(PVELM_SCHED_TASK pTask, int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::id, value);
}

// The backend number decides whose create or edit VELMSchedTaskSave calls, and whose defaults
// VELMSchedTaskLoad returns for a new record.
extern "C" int VELMSchedTaskSetBackend(PVELM_SCHED_TASK pTask, int value)
{
    return SetNumber(pTask, &VELM_SCHED_TASK::backend, value);
}

// Text setters never fail on length; an over-long value is cut without notice, so a caller needing
// the whole value must check its length first.
extern "C" int VELMSchedTaskSetEditDialog(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::edit_dialog, szVal);
}

extern "C" int VELMSchedTaskSetEditForm(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::edit_form, szVal);
}

extern "C" int VELMSchedTaskSetName(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::name, szVal);
}

extern "C" int VELMSchedTaskSetAppArgs(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::app_args, szVal);
}

extern "C" int VELMSchedTaskSetAppName(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::app_name, szVal);
}

extern "C" int VELMSchedTaskSetApp(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::app, szVal);
}

extern "C" int VELMSchedTaskSetWeek(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::week, szVal);
}

// The command may hold any byte up to its first NUL; only its length is cut here, and
// VELMSchedTaskToHash later stores it in Base64.
extern "C" int VELMSchedTaskSetCmd(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::cmd, szVal);
}

extern "C" int VELMSchedTaskSetAction(PVELM_SCHED_TASK pTask, const char* szVal)
{
    return SetText(pTask, &VELM_SCHED_TASK::action, szVal);
}
