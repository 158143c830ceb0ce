// recycle_bin_upgrade.cpp: replaces the former appliance-wide recycle-bin switch
// (cifs_recycle_bin_enabled in /etc/velminfo.conf) by the per-share switches. The key is
// removed only once every share has its recycle bin, so a run that stops half way is
// completed by the next one.
#include <strings.h>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "velm_share.h"
#include "vlibc.h"

using namespace velm::base;

namespace {
constexpr const char* kInfoFile = "/etc/velminfo.conf";
constexpr const char* kGlobalKey = "cifs_recycle_bin_enabled";
} // namespace

extern "C" int VELMRecycleBinUpgrade(void)
{
    char value[8] = "";
    const int got = VLIBCFileGetKeyValue(kInfoFile, kGlobalKey, value, sizeof value, 0);
    if (got == 0) return 0; // already upgraded
    if (got < 0 && VLIBCErrGet() != VLIBC_ERR_BUFFER_TOO_SMALL)
        return -1; // unreadable (a long value is no "yes")
    if (got > 0 && strcasecmp(value, "yes") == 0) {
        // "home" is the users' home service; an appliance without it has nothing to enable.
        if (VELMShareRecycleBinSet("home", 1) < 0) return -1;
        vlibc::UniqueList shares(VLIBCSzListAlloc(0));
        if (!shares) return -1;
        if (VELMShareEnum(HandleRef(shares)) < 0) return -1;
        for (int i = 0; i < shares->count; ++i)
            if (VELMShareRecycleBinSet(shares->items[i], 1) < 0) return -1;
    }
    return VLIBCFileRemoveKey(kInfoFile, kGlobalKey) < 0 ? -1 : 0;
}
