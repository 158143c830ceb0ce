// step_files.h: the file operations the migration steps make beside the atomic rewrite and
// the copy (helpers/file_rewrite.h, helpers/file_copy.h): remove a file, make a directory with
// its parents, remove a tree, move a file or a tree. Each asks the change guard first
// (helpers/change_guard.h), so that the row's journal keeps the old state; none runs a shell.
// Each returns true when the result stands (also when there was nothing to do), false with
// errno set otherwise.
#pragma once

#include <string>
#include <sys/types.h>

#include "velm_schedule.h"

namespace step_files {

// Removes the file (or link) `path`; a directory fails.
bool RemoveFile(const std::string& path);
// Makes the directory `path` and the missing directories above it, each with `mode` whatever
// the umask; an existing directory is left as it is.
bool MakeDirs(const std::string& path, mode_t mode);
// Removes `path` and everything under it; links are removed, never followed.
bool RemoveTree(const std::string& path);
// Moves `from` onto `to` (a file, or a directory to a name that is free): renamed where both
// are on one file system, else copied and removed by "/bin/mv" (run without a shell).
bool MovePath(const std::string& from, const std::string& to);

// Holds the crontab writers' lock (VELMCrontabLock) while it lives, around a step's own
// read-modify-write of "/etc/crontab"; ok() is false when the lock could not be had.
class CrontabHold {
  public:
    CrontabHold() : held_(VELMCrontabLock() == 0) {}
    ~CrontabHold()
    {
        if (held_) VELMCrontabUnlock();
    }
    CrontabHold(const CrontabHold&) = delete;
    CrontabHold& operator=(const CrontabHold&) = delete;
    bool ok() const { return held_; }

  private:
    bool held_;
};

} // namespace step_files
