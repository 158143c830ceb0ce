// zone_get.cpp: the configured time zone's name, a setting of "/etc/velminfo.conf".
#include "velm_zone.h"

#include "helpers/errors.h"
#include "vlibc_err.h"
#include "vlibc_kv.h"

namespace {
constexpr const char* kSettings = "/etc/velminfo.conf";
constexpr const char* kZoneKey = "timezone";
} // namespace

extern "C" int VELMZoneGet(char* buffer, int size, int* needed)
{
    if (!buffer || size < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    int ret = VLIBCFileGetKeyValue(kSettings, kZoneKey, buffer, size, 0);
    if (ret > 1) return 0;
    if (ret == 1) return VERR(VLIBC_ERR_NOT_FOUND), -1; // an empty value names no zone
    if (ret == 0) return -1;                            // absent: the reader recorded 0x2000
    if (VLIBCErrGet() == VLIBC_ERR_BUFFER_TOO_SMALL && needed) {
        int length = VLIBCFileGetKeyValue(kSettings, kZoneKey, nullptr, 0, 0);
        if (length < 1) return -1;
        *needed = length;
        VERR(VLIBC_ERR_BUFFER_TOO_SMALL);
    }
    return -1;
}
