// migrate_truncate_dpkg_status.cpp: the package manager's status file of the firmware image
// describes packages the appliance does not manage that way; it is emptied at every start so
// that package tools start from nothing. An empty file stays as it is (nothing is written at
// a start-up that has nothing to change); a file with content is replaced by an empty one
// through the atomic rewrite (a missing one is created), never truncated in place.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"

#include <sys/stat.h>

#include "steps_settings.h"

using namespace settings_steps;

int MigrateTruncateDpkgStatus(const StepEnv&)
{
    struct stat st {};
    if (stat(kDpkgStatusFile, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return 0;
    velm::base::FileRewrite rewrite;
    velm::base::FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = velm::base::FileRewrite::kDefaultCreateMode;
    if (!rewrite.open(kDpkgStatusFile, options) || !rewrite.commit()) {
        VLOG(LOG_ERR, "Failed to truncate the file [%s] [%m]", kDpkgStatusFile);
        return -1;
    }
    return 0;
}
