// change_guard.h: the one point every writer of the configuration passes before it changes a
// file. While the configuration upgrade runs a step, it installs a guard that keeps the old
// state of the step's declared paths (its journal) before the first change; outside a step no
// guard is installed and the call costs one load.
//
// Writers call BeforeChange with the path they are about to change (replace by rename, remove,
// create, or write in place), or with nullptr before starting a program whose writes they
// cannot name. A false result means the change must not be made: the old state could not be
// kept, and the error state names why. A guard never changes the path it is asked about.
#pragma once

namespace velm::base {

class ChangeGuard {
  public:
    virtual ~ChangeGuard() = default;
    // True when `path` (nullptr: an unknown set of paths) may be changed now.
    virtual bool BeforeChange(const char* path) = 0;
};

// Installs `guard` (nullptr removes it); returns the one it replaces.
ChangeGuard* SetChangeGuard(ChangeGuard* guard);
// True while a guard is installed: writers that would change a file in place use their
// atomic form instead, so that a kept old state (a hard link) is never changed under it.
bool ChangeGuardActive();
// Asks the installed guard; true when none is installed.
[[nodiscard]] bool BeforeChange(const char* path);

} // namespace velm::base
