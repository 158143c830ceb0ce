// update_nfs_v4_enable.cpp: NFS version 4 became a setting of the NFS server; servers set up
// before it serve version 4 as they did, so the setting starts as "yes" where it is missing.
// Changes only an existing /etc/nfs/velm_nfs_conf without `nfsv4_enable`. Always succeeds.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

int UpdateNfsV4Enable(const StepEnv&)
{
    char value[32] = "";
    if (VLIBCFileIsRegular(kNfsConf) != 1 ||
        VLIBCFileGetKeyValue(kNfsConf, "nfsv4_enable", value, sizeof(value), 0) != 0)
        return 0;
    if (VLIBCFileSetKeyValue(kNfsConf, "nfsv4_enable", "yes", nullptr) < 0)
        VLOG(LOG_ERR, "VLIBCFileSetKeyValue fail szFile=[%s], szKey=[%s], velmerr=[0x%04X]",
             kNfsConf, "nfsv4_enable", VLIBCErrGet());
    return 0;
}
