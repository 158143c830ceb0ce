// sched_internal.h: what the task record modules and the backends share: the argument
// checks, the parameter table of the stored form, the state and type names, the backend
// registry, and the schedule backend's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "helpers/errors.h"
#include "sched/velm_sched.h"

// Argument check with the condition text the appliance's log readers know, e.g.
//   if (SCHED_ARG_BAD(pTask, "NULL != pTask")) return -1;
#define SCHED_ARG_BAD(ok, text)                                                                    \
    (!(ok) && (velm::base::ArgFailed(__FILE_NAME__, __LINE__, (text), 0), true))

namespace velm::sched {

// ---- Stored form ----

enum class ParamKind { Signed, Unsigned, Text, State, Type, Cmd };

struct Param {
    const char* key;
    ParamKind kind;
    size_t offset; // of the field in VELM_SCHED_TASK
    size_t size;   // of the field
    const char* defaultValue;
    bool written;  // stored by ToHash and read by FromHash
    bool required; // a load fails without it
};

// The rows in their fixed order.
const Param* ParamTable();
int ParamCount();

// Name of a state or type value, nullptr when the table has none; value of a name, -1.
const char* StateName(int state);
const char* TypeName(int type);
int StateValue(std::string_view name);
int TypeValue(std::string_view name);

// ---- Registry and dispatch ----

// The registry, built once per process: the backends in order, or nullptr after a failed
// build (logged). `count` receives the number of backends.
const VELM_SCHED_BACKEND* Backends(int* count);

// ---- Schedule backend files ----

inline constexpr const char* kTasksFile = "/usr/velm/etc/scheduled_tasks";
// The task runner crontab lines start (a setting, VELMSchedTaskRunnerSet), and the former
// default in /tmp whose lines every sync removes.
inline constexpr const char* kDefaultRunner = "/usr/velm/bin/velmschedtask";
inline constexpr const char* kLegacyRunner = VELM_SCHED_LEGACY_RUNNER;
inline constexpr const char* kTasksWorkCopy = "/tmp/scheduled_tasks";

// The file every read uses: the working copy, or after a reboot (when /tmp lost it) the
// persistent tasks file; nullptr when neither is a regular file (no tasks).
const char* TasksSource();

// Reads the tasks file once from the top, handing each section (name and entries) to `visit`
// in file order; the entries hash is reused from one section to the next, so memory stays
// that of the largest section. `visit` returns false to stop early. False on a read failure.
using SectionVisitor = std::function<bool(std::string_view name, PSZHASH entries)>;
bool ForEachSection(const char* file, const SectionVisitor& visit);

// The task id a section name stands for: a whole decimal number >= 0, else -1.
long SectionId(std::string_view name);

// The lowest positive id no stored task uses (1 when there are none): one pass. -1 on failure.
long NextFreeId();

// Writes (task given) or removes (nullptr) the section of `id` in the tasks file and its
// working copy: 1 changed, 0 nothing to change, -1 on failure. `fresh`: the id was just
// allocated, so its section is expected not to exist yet.
int WriteTaskSection(long id, const VELM_SCHED_TASK* task, bool fresh = false);

// Fills `task` from a section's entries and computes its trigger time at `now`; backend -2.
// 0, or -1 (logged by the caller).
int TaskFromSection(PSZHASH entries, long id, PVELM_SCHED_TASK task, time_t now);

// The crontab line of an enabled task (with "\n"), or false with the reason when the task
// would make cron reject the crontab.
bool TaskCrontabLine(const VELM_SCHED_TASK& task, const char* runner, std::string* line,
                     std::string* why);

// Runs the "task_scheduler" plug-ins for `action` ("task_edit", "task_create") and `stage`
// ("pre", "post") with the records' environment; a missing or empty plug-in directory runs
// nothing. 0, or -1 when a plug-in could not run or failed.
int RunTaskPlugins(const char* action, const char* stage, const VELM_SCHED_TASK* oldTask,
                   const VELM_SCHED_TASK* newTask, int result);

} // namespace velm::sched
