// flash_journal.h: what an update run on raw flash leaves behind so that the next run can
// undo it when it was killed (or the power failed) while partitions were being rewritten.
//
// The saved partitions in "b@ckup" (one raw copy per FIS entry, "mtd_<name>") are only
// trusted together with the journal "b@ckup/journal", which is written (atomically, after
// the saved copies are synced) once every partition has been saved, and removed before the
// saved copies are removed or replaced. Its lines:
//   state=saved
//   count=<number of FIS entries>
//   fis=<the FIS directory as read at the start of the run, count x 256 bytes in hex>
// A journal in the update directory at the start of a run means that the run that wrote it
// ended before it could roll back or clean up: the flash may hold half-written partitions,
// even an erased FIS directory, and the saved copies are the only good ones.
#pragma once

#include <string>
#include <string_view>

#include "helpers/unique.h"
#include "velm_mtd.h"

struct UpdateContext;

// "<update directory>/b@ckup" and "<update directory>/b@ckup/mtd_<name>", in the update
// directory of `ctx`: the names that log lines give. Nothing is opened by these paths.
std::string UPDTBackupDirPath(const UpdateContext& ctx);
std::string UPDTBackupPath(const UpdateContext& ctx, std::string_view name);

// The update directory lies on a shared volume, so "b@ckup" is reached only through the
// update directory's descriptor, never through a link, and trusted only as root's alone.

// Removes whatever "b@ckup" holds (a link or file under the name is removed, its target
// never touched) and makes it afresh, a directory only root may write to, held in
// ctx.flashBackup. Its descriptor, or -1 (logged).
int UPDTMakeFlashBackupDir(UpdateContext& ctx);
// ctx.flashBackup, else an existing "b@ckup" opened without following a link when it is a
// directory of root's that no one else may write to (then held); -1 when there is none or
// none to trust (logged). Never makes it.
int UPDTFlashBackupDir(UpdateContext& ctx);
// The saved copy "mtd_<name>" of the held "b@ckup", open for reading: a regular file of
// root's, not reached through a link. Invalid (logged) otherwise.
velm::base::UniqueFd UPDTOpenSavedCopy(UpdateContext& ctx, std::string_view name);
// "/proc/self/fd/<fd>": a name under which this process, or a child that inherits `fd`, opens
// that same file again (not whatever a path names by then).
std::string UPDTFdPath(int fd);

// Syncs the saved copies and writes the journal for the directory `entries` into the held
// "b@ckup". 0 / -1.
int UPDTFlashJournalRecord(UpdateContext& ctx, const FIS_ENTRY* entries, int count);
// Removes the journal (and syncs the directory), so that the saved copies are no longer
// used. Call before removing or replacing them.
void UPDTFlashJournalDiscard(UpdateContext& ctx);

// When an interrupted run's journal is present: puts every partition of its FIS directory
// back to its saved extent and, where the flash differs from the saved copy, its saved
// content (the partition writer of copy_verify.h), so that the flash is
// byte for byte what it was before that run; then removes the journal. 0 when there was
// nothing to do or the flash was restored; -1 (logged) with the journal and the saved
// copies kept for the next run. Uses the partition map of ctx.plan (the flash layout).
int UPDTRecoverInterruptedRun(UpdateContext& ctx);
