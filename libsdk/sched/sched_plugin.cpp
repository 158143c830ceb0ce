// sched_plugin.cpp: the "task_scheduler" plug-ins. Every executable regular file of
// "/usr/velm/etc/task_scheduler.d/" is run, in name order, as
//     <plug-in> <action> <stage>        (action "task_create" or "task_edit"; stage "pre"/"post")
// with the caller's environment plus RESULT (the backend's result) and, for the stored record
// with the prefix "ORG_" and for the new one with "NEW_": TASK_ID, BACKEND, OWNER, NAME, STATE,
// TYPE, APP, YEAR, MONTH, DAY, HOUR, MIN, REPEAT_HOUR, LAST_WORK_HOUR and WEEK, each value cut
// to 31 characters. No directory, or an empty one, runs nothing.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "helpers/command.h"
#include "sched/sched_internal.h"

extern char** environ;

namespace velm::sched {

namespace {

constexpr const char* kPluginDir = "/usr/velm/etc/task_scheduler.d";

std::string Value(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Value(const char* format, ...)
{
    char buffer[32]; // every value is formatted into 32 bytes
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void AddRecord(std::vector<std::string>& env, const char* prefix, const VELM_SCHED_TASK& t)
{
    const std::string p = prefix;
    env.push_back(p + "TASK_ID=" + Value("%ld", static_cast<long>(t.id)));
    env.push_back(p + "BACKEND=" + Value("%ld", static_cast<long>(t.backend)));
    env.push_back(p + "OWNER=" + Value("%u", t.owner));
    env.push_back(p + "NAME=" + Value("%s", t.name));
    env.push_back(p + "STATE=" + Value("%d", t.state));
    env.push_back(p + "TYPE=" + Value("%d", t.type));
    env.push_back(p + "APP=" + Value("%s", t.app));
    env.push_back(p + "YEAR=" + Value("%u", t.start_year));
    env.push_back(p + "MONTH=" + Value("%u", t.start_month));
    env.push_back(p + "DAY=" + Value("%u", t.start_day));
    env.push_back(p + "HOUR=" + Value("%u", t.run_hour));
    env.push_back(p + "MIN=" + Value("%u", t.run_min));
    env.push_back(p + "REPEAT_HOUR=" + Value("%u", t.repeat_hour));
    env.push_back(p + "LAST_WORK_HOUR=" + Value("%u", t.last_work_hour));
    env.push_back(p + "WEEK=" + Value("%.7s", t.week));
}

std::vector<std::string> Plugins()
{
    std::vector<std::string> found;
    DIR* dir = opendir(kPluginDir);
    if (!dir) return found;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string path = std::string(kPluginDir) + "/" + entry->d_name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
            found.push_back(path);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

int RunTaskPlugins(const char* action, const char* stage, const VELM_SCHED_TASK* oldTask,
                   const VELM_SCHED_TASK* newTask, int result)
{
    const std::vector<std::string> plugins = Plugins();
    if (plugins.empty()) return 0;

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, "ORG_", 4) != 0 && strncmp(*e, "NEW_", 4) != 0 &&
            strncmp(*e, "RESULT=", 7) != 0)
            env.emplace_back(*e);
    env.push_back("RESULT=" + Value("%d", result));
    if (oldTask) AddRecord(env, "ORG_", *oldTask);
    if (newTask) AddRecord(env, "NEW_", *newTask);

    int failures = 0;
    for (const std::string& plugin : plugins) {
        velm::base::CommandOptions options;
        options.quiet = true;
        options.environment = &env;
        if (!velm::base::RunCommand({plugin, action, stage}, options).succeeded()) ++failures;
    }
    return failures ? -1 : 0;
}

} // namespace velm::sched
