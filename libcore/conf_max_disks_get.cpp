// conf_max_disks_get.cpp: the number of disk slots of the model, from the factory defaults.

#include "helpers/errors.h"
#include "helpers/number_text.h"
#include "vlibc.h"

extern "C" int VLIBCConfMaxDisksGet(void)
{
    static const char kFile[] = "/etc.defaults/velminfo.conf";
    char value[64];
    if (VLIBCFileGetKeyValue(kFile, "maxdisks", value, sizeof value, 0) <= 0) {
        VLOG(LOG_ERR, "Failed to VLIBCFileGetKeyValue(%s,%s)", kFile, "maxdisks");
        return 0;
    }
    return velm::base::TextToInt32(value);
}
