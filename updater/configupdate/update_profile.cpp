// update_profile.cpp: login profiles come from the firmware again: the loader preload list
// and the administrator's own ".profile" are removed, "/etc/profile" is replaced by the
// default one. The programs run without a shell.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_services.h"
#include "vlibc_proc.h"

int UpdateProfile()
{
    constexpr const char* kPreload = "/etc/ld.so.preload";
    constexpr const char* kDefaultProfile = "/etc.defaults/profile";
    constexpr const char* kProfile = "/etc/profile";
    constexpr const char* kAdminProfile = "/var/services/homes/admin/.profile";
    if (VLIBCExec("/bin/rm", "-f", kPreload, nullptr, nullptr) != 0)
        VLOG(LOG_ERR, "Fail to remove [%s]", kPreload);
    if (VLIBCExec("/bin/cp", "-f", kDefaultProfile, kProfile, nullptr) != 0)
        VLOG(LOG_ERR, "Fail to cp [%s] to [%s]", kDefaultProfile, kProfile);
    if (VLIBCExec("/bin/rm", "-f", kAdminProfile, nullptr, nullptr) != 0)
        VLOG(LOG_ERR, "Fail to remove [%s]", kAdminProfile);
    return 0;
}
