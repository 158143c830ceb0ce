// sched_task_getters.cpp: the field getters of the task record: answers (1 or 0), numbers
// through a value pointer, texts copied into the caller's buffer and cut to its size.
#include <cstring>

#include "sched/sched_internal.h"

namespace {

// Compares one int32_t member of the record with value. A null record logs the argument failure
// and returns 0, the same as a plain no, so callers cannot tell the two apart.
int Is(const VELM_SCHED_TASK* pTask, int32_t VELM_SCHED_TASK::*field, int32_t value)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return 0;
    return pTask->*field == value ? 1 : 0;
}

// Copies one numeric member into the caller's variable through static_cast to Out. Returns -1 if
// either pointer is null, else 0.
template <typename Out, typename Field>
int GetNumber(Out* pVal, const VELM_SCHED_TASK* pTask, Field VELM_SCHED_TASK::*field)
{
    if (SCHED_ARG_BAD(pVal, "((void *)0) != pVal") || SCHED_ARG_BAD(pTask, "NULL != pTask"))
        return -1;
    *pVal = static_cast<Out>(pTask->*field);
    return 0;
}

// N is deduced from the member's array type, so strnlen never reads past the field, even when the
// field holds no terminator.
template <size_t N>
int GetText(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask,
            const char (VELM_SCHED_TASK::*field)[N])
{
    // cbBuf must be positive, otherwise cbBuf - 1 below would wrap to a huge size_t.
    if (SCHED_ARG_BAD(szBuf, "((void *)0) != szBuf") || SCHED_ARG_BAD(0 < cbBuf, "0 < cbBuf") ||
        SCHED_ARG_BAD(pTask, "NULL != pTask"))
        return -1;
    const char* text = pTask->*field;
    size_t n = strnlen(text, N);
    // Cuts to the caller's buffer: for example, name "backup" with cbBuf 4 gives "bac" and still
    // returns 0, so a cut is not reported.
    if (n > static_cast<size_t>(cbBuf) - 1) n = static_cast<size_t>(cbBuf) - 1;
    // memmove rather than memcpy, so an overlapping buffer is still copied correctly.
    memmove(szBuf, text, n);
    szBuf[n] = '\0';
    return 0;
}

} // namespace

// These type values, 0 to 4, match the kTypes names once, daily, weekly, monthly and yearly that
// the stored form uses.
extern "C" int VELMSchedTaskIsOnce(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::type, 0);
}

extern "C" int VELMSchedTaskIsDaily(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::type, 1);
}

extern "C" int VELMSchedTaskIsWeekly(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::type, 2);
}

extern "C" int VELMSchedTaskIsMonthly(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::type, 3);
}

extern "C" int VELMSchedTaskIsYearly(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::type, 4);
}

// A record fresh from VELMSchedTaskAlloc carries this id until it is stored.
extern "C" int VELMSchedTaskIsNew(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::id, VELM_SCHED_TASK_NEW_ID);
}

// Only the enabled value counts; disabled and NotExisted (2) both give 0.
extern "C" int VELMSchedTaskIsEnabled(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::state, VELM_SCHED_STATE_ENABLED);
}

// These flags answer 1 only for exactly 1, so any other nonzero stored number reads as no. When an
// entry is missing, the defaults come from kParams: 1 for most flags, 0 for can run task same time
// and simple edit form.
extern "C" int VELMSchedTaskIsListable(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::listable, 1);
}

extern "C" int VELMSchedTaskCanEditName(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::can_edit_name, 1);
}

extern "C" int VELMSchedTaskCanEditOwner(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::can_edit_owner, 1);
}

extern "C" int VELMSchedTaskIsSimpleEditForm(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::simple_edit_form, 1);
}

extern "C" int VELMSchedTaskCanRunAppSameTime(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::can_run_app_same_time, 1);
}

extern "C" int VELMSchedTaskCanRunTaskSameTime(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::can_run_task_same_time, 1);
}

extern "C" int VELMSchedTaskCanRunFromUI(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::can_run_from_ui, 1);
}

extern "C" int VELMSchedTaskCanDeleteFromUI(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::can_delete_from_ui, 1);
}

extern "C" int VELMSchedTaskCanEditFromUI(const VELM_SCHED_TASK* pTask)
{
    return Is(pTask, &VELM_SCHED_TASK::can_edit_from_ui, 1);
}

// The unsigned fields are copied into unsigned int. They were range-checked to 32 bits only when
// read by VELMSchedTaskFromHash, not against hours or days.
extern "C" int VELMSchedTaskGetOwner(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::owner);
}

extern "C" int VELMSchedTaskGetStartYear(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::start_year);
}

extern "C" int VELMSchedTaskGetStartMonth(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::start_month);
}

extern "C" int VELMSchedTaskGetStartDay(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::start_day);
}

extern "C" int VELMSchedTaskGetRunHour(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::run_hour);
}

extern "C" int VELMSchedTaskGetRunMin(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::run_min);
}

extern "C" int VELMSchedTaskGetRepeatHour(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::repeat_hour);
}

extern "C" int VELMSchedTaskGetLastWorkHour(unsigned int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::last_work_hour);
}

// id and backend are signed, so an unsaved record can report a negative id here.
extern "C" int VELMSchedTaskGetID(int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::id);
}

extern "C" int VELMSchedTaskGetBackend(int* pVal, const VELM_SCHED_TASK* pTask)
{
    return GetNumber(pVal, pTask, &VELM_SCHED_TASK::backend);
}

extern "C" int VELMSchedTaskGetName(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::name);
}

extern "C" int VELMSchedTaskGetAppArgs(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::app_args);
}

extern "C" int VELMSchedTaskGetAppName(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::app_name);
}

extern "C" int VELMSchedTaskGetEditForm(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::edit_form);
}

extern "C" int VELMSchedTaskGetEditDialog(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::edit_dialog);
}

extern "C" int VELMSchedTaskGetApp(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::app);
}

extern "C" int VELMSchedTaskGetWeek(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::week);
}

// Returns the decoded command text that VELMSchedTaskFromHash wrote. The copy stops at the first
// NUL, so a command containing a zero byte comes back cut.
extern "C" int VELMSchedTaskGetCmd(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::cmd);
}

extern "C" int VELMSchedTaskGetAction(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::action);
}

// This field is never read from the stored form. It holds what VELMSchedTaskNextTriggerTime last
// wrote, either "YYYY-MM-DD HH:MM" or "N/A".
extern "C" int VELMSchedTaskGetNextTriggerTime(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask)
{
    return GetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::next_trigger_time);
}
