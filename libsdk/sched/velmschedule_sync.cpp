// velmschedule_sync.cpp: regenerates the crontab's task lines from the stored tasks: every
// line that starts the task runner (or the former runner "/tmp/velmschedtask") is dropped, every
// other line stays, and one line per enabled task is appended in id order. cron rejects the whole
// file for one bad line, so a task whose line cron would not accept is left out (and logged), never
// written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>
#include <utility>
#include <vector>

#include "helpers/file_rewrite.h"
#include "helpers/unique.h"
#include "sched/crontab_internal.h"
#include "sched/sched_internal.h"

using namespace velm::sched;
using velm::base::FileRewrite;

namespace velm::sched {

namespace {

bool WeekValid(const char* week, size_t size)
{
    if (strnlen(week, size) != 7) return false;
    bool any = false;
    for (int i = 0; i < 7; ++i) {
        if (week[i] != '0' && week[i] != '1') return false;
        any = any || week[i] == '1';
    }
    return any;
}

} // namespace

bool TaskCrontabLine(const VELM_SCHED_TASK& t, const char* runner, std::string* line,
                     std::string* why)
{
    const bool usesDay = t.type == VELM_SCHED_TYPE_ONCE || t.type == VELM_SCHED_TYPE_MONTHLY ||
                         t.type == VELM_SCHED_TYPE_YEARLY;
    const bool usesMonth = t.type == VELM_SCHED_TYPE_ONCE || t.type == VELM_SCHED_TYPE_YEARLY;
    if (t.run_min > 59)
        *why = "minute " + std::to_string(t.run_min) + " outside 0-59";
    else if (t.run_hour > 23)
        *why = "hour " + std::to_string(t.run_hour) + " outside 0-23";
    else if (t.repeat_hour > 23)
        *why = "repeat hour " + std::to_string(t.repeat_hour) + " outside 0-23";
    else if (t.last_work_hour > 23)
        *why = "last work hour " + std::to_string(t.last_work_hour) + " above 23";
    else if (usesDay && (t.start_day < 1 || t.start_day > 31))
        *why = "start day " + std::to_string(t.start_day) + " outside 1-31";
    else if (usesMonth && (t.start_month < 1 || t.start_month > 12))
        *why = "start month " + std::to_string(t.start_month) + " outside 1-12";
    else if (t.type == VELM_SCHED_TYPE_WEEKLY && !WeekValid(t.week, sizeof t.week))
        *why = "week \"" + std::string(t.week, strnlen(t.week, sizeof t.week)) +
               "\" is not seven 0/1 characters with a day set";
    else
        why->clear();
    if (!why->empty()) return false;

    char buffer[128];
    std::string hours;
    if (t.repeat_hour == 0) {
        hours = std::to_string(t.run_hour);
    } else {
        // run hour, run hour + repeat, ... up to the larger of run hour and last work hour
        const unsigned last = std::max(t.run_hour, t.last_work_hour);
        for (unsigned h = t.run_hour; h <= last; h += t.repeat_hour) {
            snprintf(buffer, sizeof buffer, hours.empty() ? "%u" : ",%u", h);
            hours += buffer;
        }
    }
    std::string days;
    switch (t.type) {
    case VELM_SCHED_TYPE_ONCE:
    case VELM_SCHED_TYPE_YEARLY:
        snprintf(buffer, sizeof buffer, "%u\t%u\t*\t", t.start_day, t.start_month);
        days = buffer;
        break;
    case VELM_SCHED_TYPE_MONTHLY:
        snprintf(buffer, sizeof buffer, "%u\t*\t*\t", t.start_day);
        days = buffer;
        break;
    case VELM_SCHED_TYPE_WEEKLY: {
        std::string list;
        for (int d = 0; d < 7; ++d)
            if (t.week[d] != '0') list += (list.empty() ? "" : ",") + std::to_string(d);
        days = "*\t*\t" + list + "\t";
        break;
    }
    default:
        days = "*\t*\t*\t";
        break;
    }
    *line = std::to_string(t.run_min) + "\t" + hours + "\t" + days + "root\t" + runner +
            " --run id=" + std::to_string(static_cast<long>(t.id)) + "\n";
    return true;
}

} // namespace velm::sched

extern "C" int velmschedule_sync(void)
{
    CrontabLock lock;
    if (!lock.ok()) {
        VLOG_ERRSTATE(LOG_ERR, "sync task list failed. ");
        return -1;
    }
    const char* runner = VELMSchedTaskRunnerGet();
    // One pass over the tasks file with one reused record: memory is that of the lines kept.
    std::vector<std::pair<long, std::string>> lines;
    if (const char* source = TasksSource()) {
        velm::base::UniqueMalloc<VELM_SCHED_TASK> task(
            static_cast<PVELM_SCHED_TASK>(malloc(sizeof(VELM_SCHED_TASK))));
        if (!task) {
            VERR(VLIBC_ERR_OUT_OF_MEMORY);
            VLOG_ERRSTATE(LOG_ERR, "get task list failed. ");
            return -1;
        }
        std::string line, why;
        bool ok = ForEachSection(source, [&](std::string_view name, PSZHASH entries) {
            task->state = 0;
            task->type = 0;
            if (VELMSchedTaskFromHash(task.get(), entries) != 0) {
                std::string section(name);
                VLOG_ERRSTATE(LOG_ERR, "Get section [%s] from [%s] failed. ", section.c_str(),
                              source);
                return true;
            }
            if (task->state != VELM_SCHED_STATE_ENABLED) return true;
            if (!TaskCrontabLine(*task, runner, &line, &why)) {
                VLOG(LOG_ERR, "task [%ld] \"%s\" left out of the crontab: %s",
                     static_cast<long>(task->id), task->name, why.c_str());
                return true;
            }
            lines.emplace_back(task->id, line);
            return true;
        });
        if (!ok) {
            VLOG_ERRSTATE(LOG_ERR, "get task list failed. ");
            return -1;
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    FileRewrite::Options options;
    options.quietOpenFailure = true; // a missing crontab fails without a code
    FileRewrite rewrite;
    if (!rewrite.open(kCrontab, options)) {
        VLOG_ERRSTATE(LOG_ERR, "sync task list failed. ");
        return -1;
    }
    bool ok = true;
    bool endsWithNewline = true;
    for (std::string_view line : rewrite.lines()) {
        // Lines of the runner, of the default one and of the former runner in /tmp: a crontab
        // written before the runner moved gets the new lines in place of the old ones.
        if (line.find(kLegacyRunner) != std::string_view::npos ||
            line.find(kDefaultRunner) != std::string_view::npos ||
            line.find(runner) != std::string_view::npos)
            continue;
        ok = ok && rewrite.write(line);
        endsWithNewline = !line.empty() && line.back() == '\n';
    }
    // cron ignores a last line without its line feed: the crontab always ends with one.
    if (!endsWithNewline) ok = ok && rewrite.write("\n");
    for (const auto& entry : lines)
        ok = ok && rewrite.write(entry.second);
    if (!ok || !rewrite.commit()) {
        VLOG_ERRSTATE(LOG_ERR, "sync task list failed. ");
        return -1;
    }
    if (HupCrond() < 0) VLOG(LOG_ERR, "Failed to hup crond.");
    return 0;
}
