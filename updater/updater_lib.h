// updater_lib.h: running shell commands and mounting the root partition of the disks, as
// every part of the update run does it.
#pragma once

constexpr const char* kTmpRoot = "/tmpRoot"; // mount point of the root partition

// Runs `cmd` through /bin/sh (system). 0 when it ran and exited 0, else -1 (logged);
// NULL returns -1 silently. Values that are not our own literals must be ShellQuote'd.
[[nodiscard]] int UPDTExecute(const char* cmd);

// Runs `cmd` through /bin/sh and returns its exit status (128 + the signal number when a
// signal ended it), or -1 when the shell could not be run. Nothing is logged.
[[nodiscard]] int UPDTShellStatus(const char* cmd);

// Mounts `devPath` at "/tmpRoot" (made first). 0 on success or when that device is
// already mounted there, else the failing command's exit status.
[[nodiscard]] int UPDTMountRoot(const char* devPath);

// "/bin/umount -f /tmpRoot"; returns the exit status (callers ignore it).
int UPDTUmountRoot();
