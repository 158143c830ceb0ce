// info_set_key_value.cpp: sets one key of the live settings file under its lock file, so
// that it cannot interleave with another program's edit of the same file. Values are
// written in double quotes, as the appliance's scripts expect.
#include "helpers/errors.h"
#include "vlibc.h"

extern "C" int VLIBCINFOSetKeyValue(const char* key, const char* value)
{
    if (!key || !value) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 5) != 0) return -1;
    int set = VLIBCFileSetKeyValue("/etc/velminfo.conf", key, value, "%s=\"%s\"\n");
    int unlock = VLIBCFileUnlock(VLIBC_LOCK_VELMINFO);
    return (set < 0 || unlock < 0) ? -1 : 0;
}
