// migrate_remove_smb_max_protocol.cpp: the SMB server negotiates its highest protocol itself;
// a "max protocol" left in [global] by older firmware would cap it.
// Rewrites section "global" of the defaults' and the live smb.conf, both always, without
// "max protocol"; a file without that key is not written.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

namespace {

int RemoveMaxProtocol(const char* file)
{
    constexpr const char* kSection = "global";
    constexpr const char* kKey = "max protocol";
    PSZHASH hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to alloc hash, (%m)");
        return -1;
    }
    int result = 0;
    if (VLIBCFileGetSection(file, kSection, &hash) < 1) {
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileGetSection(%s, %s) fail (%m)", file, kSection);
        result = -1;
    } else if (!VLIBCSzHashGetValue(hash, kKey)) {
        result = 0;
    } else if (!VLIBCSzHashRemoveKey(hash, kKey)) {
        VLOG_ERRSTATE(LOG_ERR, "Fail to VLIBCSzHashRemoveKey(%s) for [%s = %s]", kKey, "smb2",
                      file);
        result = -1;
    } else if (VLIBCFileSetSection(file, kSection, kSection, hash, "\t%s=%s\n") != 1) {
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileSetSection(%s, %s) fail", file, kSection);
        result = -1;
    }
    VLIBCSzHashFree(hash);
    return result;
}

} // namespace

int MigrateRemoveSmbMaxProtocol()
{
    const int defaults = RemoveMaxProtocol(kSmbDefaultsConf);
    const int live = RemoveMaxProtocol(kSmbConf);
    return defaults < 0 || live < 0 ? -1 : 0;
}
