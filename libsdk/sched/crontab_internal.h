// crontab_internal.h: what the crontab schedules and the task scheduler share: the lock that
// serialises writers of "/etc/crontab" and of the tasks file, the reload of the cron daemon,
// and the rules for a command written into a crontab line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velm_schedule.h"

namespace velm::sched {

inline constexpr const char* kCrontab = "/etc/crontab";
inline constexpr const char* kCrondPidFile = "/var/run/crond.pid";
inline constexpr const char* kCrontabLockFile = "/tmp/lock/lock_crontab";

// Takes "/tmp/lock/lock_crontab" exclusively (VELMCrontabLock). Other processes that change
// the crontab or the tasks file take the same file with flock; within this process the lock
// nests, so a writer may call another writer. False (0x0400 recorded) when the lock could not
// be had within the wait.
bool TakeCrontabLock();
// Ends one hold of TakeCrontabLock (VELMCrontabUnlock).
void ReleaseCrontabLock();

// Holds the crontab lock while it lives; ok() is false when it could not be had.
class CrontabLock {
  public:
    CrontabLock() : held_(TakeCrontabLock()) {}
    ~CrontabLock()
    {
        if (held_) ReleaseCrontabLock();
    }
    CrontabLock(const CrontabLock&) = delete;
    CrontabLock& operator=(const CrontabLock&) = delete;
    bool ok() const { return held_; }

  private:
    bool held_ = false;
};

// Signals the cron daemon to reload (SIGHUP) when "/var/run/crond.pid" is a regular file.
// Only a decimal pid above 1 is signalled, directly, never through a shell. 1 signalled, 0 no
// pid file, -1 a pid file without a usable pid or a failed signal (callers log it and go on:
// a failed reload never fails a change).
int HupCrond();

// The key a crontab line is found by: the command in its written form (see CrontabCommand).
std::string CrontabKey(const char* key);

// The command as it goes into a crontab line: "%" written "\%" (cron turns a bare "%" into a
// line feed and feeds the rest to the job's input). nullopt for a command holding CR or LF,
// which would end the crontab line early.
std::optional<std::string> CrontabCommand(std::string_view command);

// The inverse of CrontabCommand for a command read back from a line: "\%" becomes "%".
std::string PlainCommand(std::string_view written);

// The record check of the schedule writers: true for a record that makes a valid line; else
// false with 0x0D00 and the log line naming `function` (the public function called).
bool ScheduleValid(const char* function, const VELMSCHEDULE* schedule);

// The crontab line of a valid record, with the command in its written form.
std::string ScheduleLine(const VELMSCHEDULE& schedule);

} // namespace velm::sched
