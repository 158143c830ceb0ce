// safe_dir.h: writes on the shared staging volume and in the update directory, through
// directory descriptors. Users can write to the staging volume (it is a shared volume), so
// a name there may be a link planted to send root's writes elsewhere. Every operation here
// works relative to a directory opened once, never follows a link at the last component
// (a link is replaced or refused, its target never touched), and creates files exclusively.
#pragma once

#include "helpers/fd_io.h"
#include "helpers/unique.h"

namespace updt {

using velm::base::UniqueFd;

// Opens a volume (the staging volume) as a directory without following a link at `path`;
// it must belong to root. Invalid (logged) otherwise.
[[nodiscard]] UniqueFd OpenVolumeDir(const char* path);

// Whether `name` of `dir` belongs to another user than root (looked at without following a
// link); its owner goes to *uid. Nothing under the name, or root's, is false. What another
// user keeps on a shared volume is theirs: the run neither removes nor uses it.
[[nodiscard]] bool ForeignAt(int dir, const char* name, unsigned* uid = nullptr);

// Opens the directory `name` of `parent`, made when missing (mode 0755): a directory only
// root may write to. Root's link or file under the name is removed and the directory made;
// root's directory that others may write to gets mode 0755; a directory, file or link of
// another owner is refused and left as it is (invalid fd, logged).
[[nodiscard]] UniqueFd OpenPrivateDirAt(int parent, const char* name);

// Removes `name` of `dir` with everything below it, without following links (a link is
// removed, not its target). Success when nothing is left, also when nothing was there.
[[nodiscard]] bool RemoveTreeAt(int dir, const char* name);

// Copies everything readable from `in` to `out`; false on a read or write failure.
using velm::base::CopyFd;

// Creates `name` in `dir` exclusively (a link or file there is removed first, a directory
// is not) with `mode` and returns it open for writing; invalid on failure.
[[nodiscard]] UniqueFd CreateFileAt(int dir, const char* name, int mode);

// Moves `from` of `fromDir` to `to` of `toDir`, as "mv -f" would but without following a
// link: a link or file at the destination is replaced, a directory there is removed first.
// Across file systems the tree is copied (regular files and directories; links are not
// copied) under a fresh name beside the destination, renamed into place, and the source
// removed.
[[nodiscard]] bool MoveAt(int fromDir, const char* from, int toDir, const char* to);

} // namespace updt
