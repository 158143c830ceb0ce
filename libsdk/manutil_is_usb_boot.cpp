// manutil_is_usb_boot.cpp: whether the appliance boots from its boot device (the kernel
// sets its dynamic-module flag there) rather than from raw flash.
#include "helpers/errors.h"
#include "helpers/unique.h"

#include <cstdio>

#include "velm_volume.h"

using vlibc::internal::UniqueFile;

extern "C" int manutil_is_usb_boot(void)
{
    const char* path = "/proc/sys/kernel/velm_dyn_module";
    UniqueFile fp(fopen(path, "r"));
    if (!fp) {
        syslog(LOG_ERR, "%s(%d): failed to open %s", __FILE_NAME__, __LINE__, path);
        return 0;
    }
    int value = 0;
    int converted = fscanf(fp.get(), "%d", &value);
    if (converted == EOF) {
        VLOG(LOG_ERR, "fgets failed for SZF_SYS_HAS_DYN_MODULE");
        return 0;
    }
    return converted == 1 && value != 0 ? 1 : 0;
}
