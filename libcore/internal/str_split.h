// str_split.h: splitting a string at delimiter characters into a string list, shared by
// str_tok (non-empty tokens) and str_sep (every token).
#pragma once

#include "vlibc_list.h"

namespace vlibc::internal {

// Appends the tokens of `str` to the list; empty ones only when `keepEmpty`. The number of
// tokens appended, or -1 (0x0D00 for a null argument, the list's code when appending fails).
int SplitToList(const char* str, const char* delims, PSZLIST* list, bool keepEmpty);

} // namespace vlibc::internal
