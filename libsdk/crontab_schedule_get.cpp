// crontab_schedule_get.cpp: reads the crontab line of a command back into a schedule record.
// Only lines of the form the schedule writer produces are read: minute, an hour or an hour
// range with a step, "*" for day of month and month, week days, the user "root", command.
#include <cstring>
#include <string>
#include <string_view>
#include <syslog.h>
#include <vector>

#include "helpers/errors.h"
#include "sched/crontab_internal.h"
#include "velm_schedule.h"
#include "vlibc.h"

using namespace velm::sched;

namespace {

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        size_t end = line.find_first_of(" \t", pos);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// A whole decimal number, optionally signed, of at most 9 digits.
bool Number(std::string_view text, int* value)
{
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) negative = text[i++] == '-';
    if (i == text.size() || text.size() - i > 9) return false;
    int result = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        result = result * 10 + (text[i] - '0');
    }
    *value = negative ? -result : result;
    return true;
}

// "first-last/interval" with every part a number.
bool HourRange(std::string_view field, int* first, int* last, int* interval)
{
    size_t dash = field.find('-', 1), slash = field.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return false;
    return Number(field.substr(0, dash), first) &&
           Number(field.substr(dash + 1, slash - dash - 1), last) &&
           Number(field.substr(slash + 1), interval);
}

} // namespace

extern "C" int VELMScheduleGet(const char* key, PVELMSCHEDULE schedule)
{
    if (!key || !schedule) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    char line[1024] = {};
    const std::string pattern = CrontabKey(key);
    int got = VLIBCFileGetLine(kCrontab, pattern.c_str(), line, sizeof line, 0);
    if (got < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", __func__, __LINE__);
        return -1;
    }
    if (got == 0) return VERR(VLIBC_ERR_NOT_FOUND), 0;

    // minute hours * * week-days root command: a line that stops matching leaves the later
    // fields empty.
    std::vector<std::string_view> fields = Fields(line);
    int minute = 0;
    std::string_view hours, wdays, command;
    if (fields.size() >= 2 && Number(fields[0], &minute)) {
        hours = fields[1];
        if (fields.size() >= 5 && fields[2] == "*" && fields[3] == "*") {
            wdays = fields[4];
            if (fields.size() >= 7 && fields[5] == "root") command = fields[6];
        }
    }
    if (wdays.empty() || hours.empty()) {
        syslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", __func__,
               __LINE__);
        return -1;
    }

    int mask = 0;
    if (wdays == "*") {
        mask = VELM_SCHEDULE_EVERY_DAY;
    } else {
        size_t pos = 0;
        while (pos <= wdays.size()) {
            size_t comma = wdays.find(',', pos);
            if (comma == std::string_view::npos) comma = wdays.size();
            std::string_view item = wdays.substr(pos, comma - pos);
            pos = comma + 1;
            int day = 0;
            if (!Number(item, &day)) {
                // A range or step ("1-5", "*/2") is not a list of days the record can hold.
                std::string text(wdays);
                syslog(LOG_ERR, "%s(%d): wday field format error. : %s", __func__, __LINE__,
                       text.c_str());
                return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
            }
            if (day < 0 || day > 7) {
                syslog(LOG_ERR, "%s(%d): wday field exceeded. : %d", __func__, __LINE__, day);
                continue;
            }
            mask |= 1 << (day % 7); // 7 is Sunday, as cron reads it
        }
    }

    int first = 0, last = 0, interval = 0;
    if (hours.find('-') != std::string_view::npos && hours.find('/') != std::string_view::npos) {
        if (!HourRange(hours, &first, &last, &interval)) {
            std::string text(hours);
            syslog(LOG_ERR, "%s(%d): hour field format error. : %s", __func__, __LINE__,
                   text.c_str());
            return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
        }
    } else if (hours.size() > 2 || !Number(hours, &first) || hours[0] == '-' || hours[0] == '+') {
        // Lists, bare ranges, steps and "*" are forms the record cannot express.
        std::string text(hours);
        syslog(LOG_ERR, "%s(%d): hour field format error. : %s", __func__, __LINE__, text.c_str());
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    } else {
        last = first;
    }
    if (first < 0 || first > 23 || last < 0 || last > 23 || interval < 0 || interval > 23) {
        syslog(LOG_ERR, "%s(%d): hour field exceeded. : ", __func__, __LINE__);
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    }
    if (minute < 0 || minute > 59) {
        // A record out of range would make a task whose line the scheduler leaves out.
        syslog(LOG_ERR, "%s(%d): minute field exceeded. : %d", __func__, __LINE__, minute);
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    }

    schedule->wday = mask;
    schedule->hour = first;
    schedule->last_hour = last;
    schedule->hour_interval = interval;
    schedule->min = minute;
    schedule->runs_per_day = interval == 0 ? 1 : (last - first) / interval + 1;
    std::string plain = PlainCommand(command);
    snprintf(schedule->command, sizeof schedule->command, "%s", plain.c_str());
    return 1;
}
