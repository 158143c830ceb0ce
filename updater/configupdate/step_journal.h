// step_journal.h: the journal that makes a migration step safe when cut. While a row runs,
// its journal is the process's change guard (helpers/change_guard.h): before the step's first
// change, the current state of every path of the row's write set is kept in one directory
// that is root's alone, on the file system of "/usr/velm/etc":
//
//   /usr/velm/etc/.configupdate/            0700, root's
//     journal/                              0700, one row at a time
//       0, 1, ...                           the kept state of the declared paths, in order:
//                                           a hard link of a file on the same file system, a
//                                           copy (owner, mode and times kept) of a file
//                                           elsewhere or written in place, a symbolic link,
//                                           or a whole directory tree built the same way
//       manifest                            written last (temporary name, fsync, rename,
//                                           directory fsync): the journal's commit point
//
// The manifest is text, one record a line:
//
//   velm-configupdate-journal 1
//   row UpdateNtpConf
//   0 link /etc/ntp.conf                    "link", "copy", "symlink", "tree": kept as entry 0
//   1 absent /etc/ntp.conf.pool             the path did not exist
//   end 2 0123456789abcdef                  the count, and FNV-1a 64 of every byte above
//
// A journal directory without a valid manifest was never committed: its step had not changed
// anything, and it is simply removed. When the step returns, the manifest is removed (the
// row's commit point; for a row that runs once, after its completion record is written) and
// then the rest of the journal. A walk that finds a committed journal (the run before it was
// cut) restores every path it names, removes what did not exist, removes the journal, and
// then runs as usual: the interrupted step runs again from its original inputs.
//
// A step that writes nothing costs nothing: the journal is taken at the first change.
#pragma once

#include <string>
#include <vector>

#include "configupdate.h"
#include "helpers/change_guard.h"

// The directory of the journals: root's alone, on the file system of the configuration.
inline constexpr const char* kStepJournalBase = "/usr/velm/etc/.configupdate";

class StepJournal final : public velm::base::ChangeGuard {
  public:
    // `extra`: one more file to keep (the completion records of a row that runs once), or
    // nullptr. `base`: the journals' directory.
    StepJournal(const char* row, StepWriteSet writes, const char* extra = nullptr,
                const char* base = kStepJournalBase);
    ~StepJournal() override;
    StepJournal(const StepJournal&) = delete;
    StepJournal& operator=(const StepJournal&) = delete;

    // Becomes (and stops being) the process's change guard.
    void Install();
    void Uninstall();

    // Takes the journal at the first call; false when it cannot be taken (logged, error
    // state set), and then for every later call: no change may be made. A guard installed
    // before this one is asked next (its answer is the result).
    bool BeforeChange(const char* path) override;

    bool taken() const { return taken_; }
    bool failed() const { return failed_; }

    // Removes the journal durably (the row's commit point); true when there is none left.
    bool Commit();
    // Puts every kept path back and removes the journal (a row that runs once and failed).
    bool RollBack();

    // The paths of the write set, as they were expanded when the journal was taken.
    const std::vector<std::string>& paths() const { return paths_; }

  private:
    bool Take();
    bool Declared(const std::string& path) const;

    std::string row_;
    StepWriteSet writes_;
    const char* extra_;
    std::string base_;
    std::vector<std::string> paths_;
    std::vector<StepWriteKind> kinds_;
    std::vector<std::string> undeclared_; // logged once each
    bool installed_ = false;
    bool taken_ = false;
    bool failed_ = false;
    velm::base::ChangeGuard* previous_ = nullptr;
};

// True when `writes` (with `extra`, a file, or nullptr) declares `path`: a declared path, a
// path inside a declared tree, a temporary file beside a declared file ("%s.XXXXXX"), or a
// path that a pattern of created files matches. Expanding entries are expanded now.
bool StepWriteSetDeclares(StepWriteSet writes, const char* extra, const std::string& path);

// Restores from the journal a cut walk left in `base` (see the top of this header), and
// removes the temporary files our writers left beside the paths it names. 0 when there was
// none (one lstat), 1 when one was restored, -1 when one was found and could not be applied
// or was not to be trusted (logged; a journal of another owner, or reached through a link,
// is set aside without being applied).
int StepJournalRecover(const char* base = kStepJournalBase);
