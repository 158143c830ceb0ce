// str_sep_non_empty.cpp: strsep that skips empty tokens, for fields separated by runs of
// delimiters.
#include <cstring>

#include "vlibc.h"

extern "C" char* VLIBCStrSepNonEmpty(char** cursor, const char* delims)
{
    if (!cursor || !delims) return nullptr;
    char* token;
    do {
        token = strsep(cursor, delims);
    } while (token && *token == '\0');
    return token;
}
