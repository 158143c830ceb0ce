// update_profile.cpp: login profiles come from the firmware again: the loader preload list
// and the administrator's own ".profile" are removed, "/etc/profile" is replaced by the
// default one. Every login shell reads "/etc/profile", so it is replaced through a copy
// beside it that is renamed into place: a copy cut short never stands in its place. The
// removals are library calls.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_copy.h"

#include "steps_services.h"
#include "vlibc_proc.h"
#include "step_files.h"

int UpdateProfile(const StepEnv&)
{
    constexpr const char* kPreload = "/etc/ld.so.preload";
    constexpr const char* kDefaultProfile = "/etc.defaults/profile";
    constexpr const char* kProfile = "/etc/profile";
    constexpr const char* kAdminProfile = "/var/services/homes/admin/.profile";
    if (!step_files::RemoveFile(kPreload)) VLOG(LOG_ERR, "Fail to remove [%s]", kPreload);
    if (velm::base::CopyFileAtomic(kDefaultProfile, kProfile, 0644) ==
        velm::base::CopyResult::Failed)
        VLOG(LOG_ERR, "Fail to cp [%s] to [%s]", kDefaultProfile, kProfile);
    if (!step_files::RemoveFile(kAdminProfile)) VLOG(LOG_ERR, "Fail to remove [%s]", kAdminProfile);
    return 0;
}
