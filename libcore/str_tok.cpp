// str_tok.cpp: appends the non-empty tokens of a string, split at any of the delimiter
// characters, to a string list.
#include "vlibc.h"
#include "internal/str_split.h"

extern "C" int VLIBCStrTok(const char* str, const char* delims, PSZLIST* list)
{
    return vlibc::internal::SplitToList(str, delims, list, false);
}
