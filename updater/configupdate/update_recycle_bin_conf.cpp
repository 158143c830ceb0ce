// update_recycle_bin_conf.cpp: UpdateRecycleBinConf. The appliance-wide recycle-bin switch
// of older firmware becomes the recycle bin of every shared folder (the device library's
// upgrade, which keeps the old key until every share is done).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "steps_network.h"
#include "velmsdk.h"

int UpdateRecycleBinConf(const StepEnv&)
{
    if (VELMRecycleBinUpgrade() < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Upgrade recycle bin conf failed. ");
        return -1;
    }
    return 0;
}
