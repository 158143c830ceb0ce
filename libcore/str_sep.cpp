// str_sep.cpp: appends every token of a string, split at any of the delimiter characters,
// to a string list; empty tokens between adjacent delimiters are kept (fields by position).
#include "vlibc.h"
#include "internal/str_split.h"

extern "C" int VLIBCStrSep(const char* str, const char* delims, PSZLIST* list)
{
    return vlibc::internal::SplitToList(str, delims, list, true);
}
