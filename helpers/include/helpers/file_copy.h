// file_copy.h: the copy of a whole file onto a target through the atomic rewrite
// (file_rewrite.h): the copy goes to a temporary file beside the target and is renamed onto
// it only once it is complete and synced, so a copy cut short (a full disk, a killed
// process, a power loss) never stands under the target's name. A step that takes an existing
// target as "already copied" may therefore trust it.
#pragma once

#include "helpers/call_site.h"

namespace velm::base {

enum class CopyResult {
    Failed = -1,   // the error state names the failure; the target is as it was
    Unchanged = 0, // the target held the same bytes already and was not rewritten
    Copied = 1,
};

// Mode of a target the copy creates: the source's permission bits (as cp gives them).
inline constexpr int kSourceMode = -2;

// Copies the regular file `source` (a link to one is followed) onto `target`. A replaced
// target keeps its owner and mode; a created one gets `createMode` (or kSourceMode). A source
// that is no regular file fails with VLIBC_ERR_WRONG_TYPE without being read, so that a
// device or a pipe in its place is never opened for reading in blocking mode.
CopyResult CopyFileAtomic(const char* source, const char* target, int createMode,
                          CallSite caller = CallSite::current());

} // namespace velm::base
