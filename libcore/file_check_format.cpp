// file_check_format.cpp: validates a caller's key/value line format: "%s", then "=", then
// "%s", then a newline, in that order ("%s=%s\n", "\t%s=%s\n").
#include <cstring>
#include <initializer_list>

#include "vlibc_hash.h"
#include "helpers/errors.h"

extern "C" int VLIBCFileCheckFormat(const char* format)
{
    if (!format) return 1;
    const char* at = format;
    for (const char* part : {"%s", "=", "%s", "\n"}) {
        at = strstr(at, part);
        if (!at) return VERR(VLIBC_ERR_BAD_FORMAT), 0;
        at += strlen(part);
    }
    return 1;
}
