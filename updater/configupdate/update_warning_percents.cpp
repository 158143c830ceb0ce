// update_warning_percents.cpp: the removable-media warning thresholds were stored one place
// off; their values rotate, for disks and for partitions alike: usb takes the old sdcard
// value, sdcard the old esata value, esata the old usb value.
// All six keys of /etc/velminfo.conf are read first and, when one is missing, nothing is
// written; the six new values go in one atomic rewrite. A rotation cannot be recognised
// afterwards, so its row runs once (the dispatcher keeps its completion record).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_settings.h"
#include "vlibc.h"
#include "step_keys.h"

using namespace settings_steps;

namespace {

// Each group in rotation order: usb, sdcard, esata.
constexpr const char* kKeys[2][3] = {
    {"usb_disk_warning_percent", "sdcard_warning_percent", "esata_disk_warning_percent"},
    {"usb_partition_warning_percent", "sdcard_partition_warning_percent",
     "esata_partition_warning_percent"},
};

} // namespace

int UpdateWarningPercents(const StepEnv&)
{
    char values[2][3][32] = {};
    for (int group = 0; group < 2; ++group)
        for (int i = 0; i < 3; ++i)
            if (VLIBCFileGetKeyValue(kInfoFile, kKeys[group][i], values[group][i], 32, 0) < 1) {
                VLOG(LOG_ERR, "Failed to get key %s from file %s.", kKeys[group][i], kInfoFile);
                return -1;
            }
    PSZHASH hash = VLIBCSzHashAlloc(1024);
    bool ok = hash != nullptr;
    for (int group = 0; ok && group < 2; ++group)
        for (int i = 0; ok && i < 3; ++i)
            ok = VLIBCSzHashSetValue(&hash, kKeys[group][i], values[group][(i + 1) % 3]) >= 0;
    ok = ok && VLIBCFileSetKeys(kInfoFile, hash, nullptr, kQuotedLine) >= 0;
    VLIBCSzHashFree(hash);
    if (!ok) {
        VLOG(LOG_ERR, "Failed to Set key %s to file %s.", kKeys[0][0], kInfoFile);
        return -1;
    }
    return 0;
}
