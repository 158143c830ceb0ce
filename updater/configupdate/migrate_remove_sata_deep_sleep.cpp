// migrate_remove_sata_deep_sleep.cpp: models whose firmware has no SATA deep sleep (the key
// is absent from the defaults) lose the live settings of it. A defaults file that cannot be
// read tells nothing about the model, so nothing is removed then.
// Reads `sata_deep_sleep_en` of /etc.defaults/velminfo.conf; removes `sata_deep_sleep_en` and
// `satadeepsleeptimer` from /etc/velminfo.conf. Always succeeds.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

int MigrateRemoveSataDeepSleep(const StepEnv&)
{
    char value[8] = "";
    if (VLIBCFileGetKeyValue(kInfoDefaultsFile, "sata_deep_sleep_en", value, sizeof(value), 0) != 0)
        return 0;
    if (VLIBCFileRemoveKey(kInfoFile, "sata_deep_sleep_en") < 0)
        VLOG(LOG_ERR, "Failed to VLIBCFiIleRemoveKey: %s", "sata_deep_sleep_en");
    if (VLIBCFileRemoveKey(kInfoFile, "satadeepsleeptimer") < 0)
        VLOG(LOG_ERR, "Failed to VLIBCFileRemoveKey: %s", "satadeepsleeptimer");
    return 0;
}
