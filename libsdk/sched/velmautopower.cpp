// velmautopower.cpp: the power backend: the appliance's power-on and power-off schedule shown
// as tasks. The schedule lives in "/etc/power_sched.conf", one entry a line:
//     poweron=<week> <HH>:<MM> <enabled|disabled>
//     poweroff=<week> <HH>:<MM> <enabled|disabled>
// where <week> is seven "0"/"1" characters, Sunday first. Lines starting with "#" are comments.
// A task's id encodes the entry: (6 power on, 7 power off) * 10000000 + week mask * 10000 +
// hour * 100 + minute, so the same id always names the same entry (8 and 9 are reserved).
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <syslog.h>
#include <unistd.h>

#include "helpers/command.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "sched/crontab_internal.h"
#include "sched/sched_internal.h"
#include "vlibc.h"

using namespace velm::sched;
using velm::base::FileRewrite;

namespace {

// A missing file reads as an empty schedule, and Rewrite creates it on the first write.
constexpr const char* kPowerSched = "/etc/power_sched.conf";
// Consulted only when the file exists and is executable.
constexpr const char* kFeasibleCheck = "/usr/velm/bin/velm_poweroff_feasible_check";
// Edit dialog name placed in every default power record.
constexpr const char* kDialog = "VELM.VDS.TaskScheduler.AutoPower";
// Multiplier for the on/off kind. The mask, hour and minute parts always stay below it: 127*10000
// + 23*100 + 59 = 1272359.
constexpr long kIdUnit = 10000000;

// Defaults are power on, every day, 00:00, enabled.
struct Entry {
    bool on = true;
    int mask = 0x7F; // bit d: week day d
    unsigned hour = 0, minute = 0;
    bool enabled = true;

    // Power off on Monday and Wednesday (mask 2+8 = 10) at 07:30 gives 7*10000000 + 10*10000 +
    // 7*100 + 30 = 70100730.
    long id() const { return (on ? 6 : 7) * kIdUnit + mask * 10000L + hour * 100L + minute; }
    // Bit d becomes character d, so mask 10 gives "0101000".
    std::string week() const
    {
        std::string w;
        for (int d = 0; d < 7; ++d)
            w += (mask & (1 << d)) ? '1' : '0';
        return w;
    }
    std::string line() const
    {
        char text[64];
        snprintf(text, sizeof text, "%s=%s %02u:%02u %s\n", on ? "poweron" : "poweroff",
                 week().c_str(), hour, minute, enabled ? "enabled" : "disabled");
        return text;
    }
};

// Comments, unknown keys and malformed lines all yield nothing. They are never visited, and
// Rewrite copies them unchanged.
std::optional<Entry> Parse(std::string_view line)
{
    auto pair = velm::base::kv::ParseLine(line);
    if (!pair || !pair->value) return std::nullopt;
    Entry e;
    if (pair->key == "poweron")
        e.on = true;
    else if (pair->key == "poweroff")
        e.on = false;
    else
        return std::nullopt;
    char week[8] = {}, state[16] = {};
    unsigned h = 0, m = 0;
    std::string value(*pair->value);
    // The widths keep sscanf inside week and state, and all four fields must be read for the line
    // to count.
    if (sscanf(value.c_str(), "%7s %u:%u %15s", week, &h, &m, state) != 4) return std::nullopt;
    if (strlen(week) != 7 || h > 23 || m > 59) return std::nullopt;
    e.mask = 0;
    for (int d = 0; d < 7; ++d) {
        if (week[d] != '0' && week[d] != '1') return std::nullopt;
        if (week[d] == '1') e.mask |= 1 << d;
    }
    // An all-zero week names no day, so the line is dropped.
    if (e.mask == 0) return std::nullopt;
    e.hour = h;
    e.minute = m;
    // Any state word other than "disabled", including a misspelt one, counts as enabled.
    e.enabled = strcmp(state, "disabled") != 0;
    return e;
}

// The entry a task stands for; false (0x0D00) when the task is no power schedule.
bool FromTask(const VELM_SCHED_TASK& t, Entry* e)
{
    // app_args alone picks the kind; name and backend are not looked at.
    if (strcmp(t.app_args, "poweron") == 0)
        e->on = true;
    else if (strcmp(t.app_args, "poweroff") == 0)
        e->on = false;
    else
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), false;
    e->mask = 0;
    // Any character other than '0' sets its day. The loop stops at the first NUL, so a short week
    // string leaves the later days off.
    for (int d = 0; d < 7 && t.week[d]; ++d)
        if (t.week[d] != '0') e->mask |= 1 << d;
    // Only weekly tasks keep their own days; every other type runs on all seven.
    if (t.type != VELM_SCHED_TYPE_WEEKLY) e->mask = 0x7F;
    if (e->mask == 0 || t.run_hour > 23 || t.run_min > 59)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), false;
    e->hour = t.run_hour;
    e->minute = t.run_min;
    e->enabled = t.state == VELM_SCHED_STATE_ENABLED;
    return true;
}

// Starting from the power defaults gives the fields an entry does not carry the same values on
// every read.
void ToTask(const Entry& e, PVELM_SCHED_TASK t)
{
    velmautopower_get_default(t);
    t->id = static_cast<int32_t>(e.id());
    t->state = e.enabled ? VELM_SCHED_STATE_ENABLED : VELM_SCHED_STATE_DISABLED;
    // A full mask reads back as daily, so a weekly task saved with all seven days comes back as
    // daily.
    t->type = e.mask == 0x7F ? VELM_SCHED_TYPE_DAILY : VELM_SCHED_TYPE_WEEKLY;
    snprintf(t->week, sizeof t->week, "%s", e.week().c_str());
    snprintf(t->name, sizeof t->name, "%s", e.on ? "Power on" : "Power off");
    snprintf(t->app_args, sizeof t->app_args, "%s", e.on ? "poweron" : "poweroff");
    t->run_hour = e.hour;
    t->run_min = e.minute;
    // Computes the next trigger time from the current clock.
    VELMSchedTaskNextTriggerTime(t, time(nullptr));
}

// Visits every entry of the schedule; false when the file exists but cannot be read.
template <typename F> bool ForEachEntry(F visit)
{
    velm::base::UniqueFd fd(::open(kPowerSched, O_RDONLY | O_CLOEXEC));
    // A missing file is an empty schedule, not an error.
    if (!fd) return errno == ENOENT ? true : (VERR(VLIBC_ERR_OPEN_FAILED), false);
    velm::base::LineReader reader(fd.get());
    std::string_view line;
    // A visit returning false ends the walk, but the read-failure check below still runs.
    while (reader.next(line))
        if (auto e = Parse(line))
            if (!visit(*e)) break;
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), false;
    return true;
}

// Rewrites the schedule: the entry with `oldId` is replaced by `entry` (or removed when
// entry is null); with no such entry, `entry` is appended. 1 changed, 0 nothing to remove.
int Rewrite(long oldId, const Entry* entry)
{
    // Holding the crontab lock serialises this rewrite with the other holders of that lock.
    CrontabLock lock;
    if (!lock.ok()) return -1;
    FileRewrite::Options options;
    options.createMissing = true;
    FileRewrite rewrite;
    if (!rewrite.open(kPowerSched, options)) return -1;
    bool replaced = false;
    bool lastNewline = true;
    // Only the first line with a matching id is replaced or removed; later duplicates are copied
    // as they are.
    for (std::string_view line : rewrite.lines()) {
        auto e = Parse(line);
        if (e && e->id() == oldId && !replaced) {
            replaced = true;
            if (entry && !rewrite.write(entry->line())) return -1;
            continue;
        }
        if (!rewrite.write(line)) return -1;
        // Tracks whether the file ends in a newline, so an appended entry never joins the last
        // line.
        lastNewline = !line.empty() && line.back() == '\n';
    }
    if (!replaced) {
        // Deleting an id that is not in the file changes nothing and returns 0.
        if (!entry) return 0;
        if (!lastNewline && !rewrite.write("\n")) return -1;
        if (!rewrite.write(entry->line())) return -1;
    }
    // Returns 1 only when commit succeeds.
    return rewrite.commit() ? 1 : -1;
}

// Before a power-off schedule is set the appliance's feasibility check, when present, decides.
bool PowerOffFeasible()
{
    // A missing or non-executable check allows the power-off.
    if (access(kFeasibleCheck, X_OK) != 0) return true;
    if (velm::base::RunCommand({kFeasibleCheck}, {.quiet = true}).succeeded()) return true;
    VERR(VLIBC_ERR_INVALID_ARGUMENT);
    VLOG(LOG_ERR, "power-off schedule refused by %s", kFeasibleCheck);
    return false;
}

} // namespace

// Kinds 6 to 9 belong here, so GetById asks this backend only about those ids; 70100730 / 10000000
// gives 7.
extern "C" int velmautopower_owns_id(int id)
{
    const long kind = id / kIdUnit;
    return kind >= 6 && kind <= 9 ? 1 : 0;
}

extern "C" int velmautopower_get_default(PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    // The defaults go through the same hash path as stored tasks, so VELMSchedTaskFromHash parses
    // them.
    vlibc::UniqueHash entries(VLIBCSzHashAlloc(1024));
    if (!entries) return -1;
    const char* defaults[][2] = {
        {"id", "-1"},
        {"name", "Power on"},
        {"run hour", "0"},
        {"run min", "0"},
        {"app", ""},
        {"app name", ""},
        {"action", ""},
        {"cmd", ""},
        {"state", "enabled"},
        {"type", "daily"},
        {"app args", "poweron"},
        {"edit dialog", kDialog},
    };
    for (const auto& entry : defaults)
        if (VLIBCSzHashSetValue(velm::base::HandleRef(entries), entry[0], entry[1]) < 0) return -1;
    if (VELMSchedTaskFromHash(pTask, entries.get()) != 0) return -1;
    // Set after parsing, because the defaults hold no backend entry.
    pTask->backend = VELM_SCHED_BACKEND_POWER;
    return 0;
}

// Records are pushed onto the head, so the chain is in reverse file order; VELMSchedTaskList sorts
// by id afterwards.
extern "C" int velmautopower_list(PVELM_SCHED_TASK* ppList)
{
    if (SCHED_ARG_BAD(ppList, "((void *)0) != ppList")) return -1;
    *ppList = nullptr;
    int count = 0;
    bool outOfMemory = false;
    bool ok = ForEachEntry([&](const Entry& e) {
        PVELM_SCHED_TASK t = static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK)));
        // Sets the flag and stops the walk; the partial list is freed below.
        if (!t) return VERR(VLIBC_ERR_OUT_OF_MEMORY), outOfMemory = true, false;
        ToTask(e, t);
        t->next = *ppList;
        *ppList = t;
        ++count;
        return true;
    });
    if (!ok || outOfMemory) {
        VELMSchedTaskListFree(*ppList);
        *ppList = nullptr;
        return -1;
    }
    return count;
}

extern "C" int velmautopower_get_by_id(int id, PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    int found = 0;
    // The first entry with the id fills the record and ends the walk.
    if (!ForEachEntry([&](const Entry& e) {
            if (e.id() != id) return true;
            ToTask(e, pTask);
            found = 1;
            return false;
        }))
        return -1;
    // Not finding the id is no error: 0 is returned with the record marked as not existing.
    if (!found) {
        pTask->state = VELM_SCHED_STATE_NOT_EXISTED;
        pTask->backend = VELM_SCHED_BACKEND_POWER;
    }
    return found;
}

extern "C" int velmautopower_create(PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    Entry e;
    if (!FromTask(*pTask, &e)) return -1;
    // Only an enabled power-off is checked. A disabled one, or any power-on, is stored without
    // asking.
    if (!e.on && e.enabled && !PowerOffFeasible()) return -1;
    // Rewriting under the entry's own id replaces an identical existing entry instead of adding a
    // second one.
    if (Rewrite(e.id(), &e) < 0) return -1;
    pTask->id = static_cast<int32_t>(e.id());
    return 0;
}

extern "C" int velmautopower_edit(PVELM_SCHED_TASK pTask)
{
    if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
    Entry e;
    if (!FromTask(*pTask, &e)) return -1;
    if (!e.on && e.enabled && !PowerOffFeasible()) return -1;
    // The old id finds the line to replace. The id then changes, because it encodes kind, days and
    // time: moving 07:30 to 08:00 turns 70100730 into 70100800.
    if (Rewrite(pTask->id, &e) < 0) return -1;
    pTask->id = static_cast<int32_t>(e.id());
    return 0;
}

extern "C" int velmautopower_delete(int id)
{
    // Rewrite's 0 (nothing removed) counts as success.
    return Rewrite(id, nullptr) < 0 ? -1 : 0;
}
