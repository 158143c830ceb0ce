// conf_default_is_yes.cpp: whether a factory default is "yes" (any case). The 5-byte
// buffer makes any longer value read as not yes.
#include <strings.h>

#include "vlibc.h"

extern "C" int VLIBCConfDefaultIsYes(const char* key)
{
    if (!key) return 0;
    char value[5];
    if (VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", key, value, sizeof value, 0) <= 0)
        return 0;
    return strcasecmp(value, "yes") == 0 ? 1 : 0;
}
