// sched_next_trigger_time.cpp: when a task runs next, as the task list shows it. Today's run
// times are run hour:run min and, with a repeat hour, every repeat step up to the larger of
// run hour and last work hour; a run counts today only when it is strictly later than now.
// Once, monthly and yearly tasks wait for their start date; later days follow the type.
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "sched/sched_internal.h"

namespace {

int CompareDate(const struct tm& now, unsigned year, unsigned month, unsigned day)
{
    const unsigned today[3] = {static_cast<unsigned>(now.tm_year + 1900),
                               static_cast<unsigned>(now.tm_mon + 1),
                               static_cast<unsigned>(now.tm_mday)};
    const unsigned start[3] = {year, month, day};
    for (int i = 0; i < 3; ++i)
        if (today[i] != start[i]) return today[i] < start[i] ? -1 : 1;
    return 0;
}

// The first of today's run times later than now (hour out), or false.
bool LaterRunToday(const VELM_SCHED_TASK& t, const struct tm& now, unsigned* hour)
{
    // 64-bit arithmetic: stored numbers are not range-checked and must not wrap.
    const unsigned long long nowHm =
        static_cast<unsigned long long>(now.tm_hour * 100 + now.tm_min);
    const unsigned long long last = t.last_work_hour > t.run_hour ? t.last_work_hour : t.run_hour;
    for (unsigned long long h = t.run_hour; h <= last; h += t.repeat_hour) {
        if (h * 100 + t.run_min > nowHm) {
            *hour = static_cast<unsigned>(h);
            return true;
        }
        if (t.repeat_hour == 0) break;
    }
    return false;
}

int Write(PVELM_SCHED_TASK t, unsigned year, unsigned month, unsigned day, unsigned hour)
{
    snprintf(t->next_trigger_time, sizeof t->next_trigger_time, "%04u-%02u-%02u %02u:%02u", year,
             month, day, hour, t->run_min);
    return 0;
}

// A date `year`-`month`-`day` (month 1-12, day possibly past the month's end) normalised
// through the calendar, at run hour:run min.
int WriteNormalised(PVELM_SCHED_TASK t, int year, int month, int day)
{
    struct tm date {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = 12; // noon: no daylight-saving change moves the day
    date.tm_isdst = -1;
    if (mktime(&date) == static_cast<time_t>(-1)) {
        VERR(VLIBC_ERR_CHILD_FAILED);
        VLOG_ERRSTATE(LOG_ERR, "date normalization failed. ");
        return -1;
    }
    return Write(t, static_cast<unsigned>(date.tm_year + 1900),
                 static_cast<unsigned>(date.tm_mon + 1), static_cast<unsigned>(date.tm_mday),
                 t->run_hour);
}

bool WeekDaySet(const VELM_SCHED_TASK& t, int wday)
{
    return wday >= 0 && wday < 7 && t.week[wday] != '\0' && t.week[wday] != '0' &&
           strnlen(t.week, sizeof t.week) > static_cast<size_t>(wday);
}

} // namespace

extern "C" int VELMSchedTaskNextTriggerTime(PVELM_SCHED_TASK pTask, time_t now)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    struct tm tm {};
    if (!localtime_r(&now, &tm)) {
        VERR(VLIBC_ERR_CHILD_FAILED);
        VLOG(LOG_ERR, "localtime failed. %m");
        return -1;
    }
    VELM_SCHED_TASK& t = *pTask;
    bool laterDays = false;
    if (t.type == VELM_SCHED_TYPE_ONCE || t.type == VELM_SCHED_TYPE_MONTHLY ||
        t.type == VELM_SCHED_TYPE_YEARLY) {
        int cmp = CompareDate(tm, t.start_year, t.start_month, t.start_day);
        if (cmp < 0) return Write(pTask, t.start_year, t.start_month, t.start_day, t.run_hour);
        if (cmp > 0) {
            if (t.type == VELM_SCHED_TYPE_ONCE) laterDays = true;
            if (t.type == VELM_SCHED_TYPE_MONTHLY &&
                static_cast<unsigned>(tm.tm_mday) != t.start_day)
                laterDays = true;
            if (t.type == VELM_SCHED_TYPE_YEARLY &&
                (static_cast<unsigned>(tm.tm_mon + 1) != t.start_month ||
                 static_cast<unsigned>(tm.tm_mday) != t.start_day))
                laterDays = true;
        }
    }
    if (t.type == VELM_SCHED_TYPE_WEEKLY && !WeekDaySet(t, tm.tm_wday)) laterDays = true;

    unsigned hour = 0;
    if (!laterDays && LaterRunToday(t, tm, &hour))
        return Write(pTask, static_cast<unsigned>(tm.tm_year + 1900),
                     static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday), hour);

    const int year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
    switch (t.type) {
    case VELM_SCHED_TYPE_ONCE:
        snprintf(t.next_trigger_time, sizeof t.next_trigger_time, "N/A");
        return 0;
    case VELM_SCHED_TYPE_WEEKLY: {
        int ahead = 1;
        while (ahead <= 7 && !WeekDaySet(t, (tm.tm_wday + ahead) % 7))
            ++ahead;
        return WriteNormalised(pTask, year, month, day + ahead);
    }
    case VELM_SCHED_TYPE_MONTHLY:
        if (static_cast<unsigned>(day) < t.start_day)
            return WriteNormalised(pTask, year, month, static_cast<int>(t.start_day));
        return WriteNormalised(pTask, year, month + 1, static_cast<int>(t.start_day));
    case VELM_SCHED_TYPE_YEARLY:
        if (CompareDate(tm, static_cast<unsigned>(year), t.start_month, t.start_day) < 0)
            return WriteNormalised(pTask, year, static_cast<int>(t.start_month),
                                   static_cast<int>(t.start_day));
        return WriteNormalised(pTask, year + 1, static_cast<int>(t.start_month),
                               static_cast<int>(t.start_day));
    default: // daily
        return WriteNormalised(pTask, year, month, day + 1);
    }
}
