// file_check_key_value.cpp: compares a yes/no style setting with an expected value, with a
// caller-chosen answer for a key that is not set.
#include <strings.h>

#include "helpers/errors.h"
#include "vlibc.h"

extern "C" int VLIBCFileCheckKeyValue(const char* file, const char* key, const char* expected,
                                      int ifAbsent)
{
    if (!file || !key || !expected) return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    char value[512];
    int result = VLIBCFileGetKeyValue(file, key, value, sizeof value, 0);
    if (result < 0) {
        // Missing files are normal here; the line is for debugging only.
        VLOG_ERRSTATE(LOG_DEBUG, "VLIBCFileGetKeyValue(%s) failed ", key);
        return 0;
    }
    if (result == 0) return ifAbsent;
    return strcasecmp(value, expected) == 0 ? 1 : 0;
}
