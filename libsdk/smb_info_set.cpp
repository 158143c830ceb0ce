// smb_info_set.cpp: writes the domain-related advanced SMB settings back into [global] of
// smbinfo.conf in one atomic rewrite. Keys that were never set stay absent, so saving what
// was read leaves the file's keys as they were.
#include <unistd.h>

#include <cstring>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "smb_info_keys.h"
#include "velm_smb.h"
#include "vlibc.h"

using namespace velm::base;

namespace {
constexpr const char* kFormat = "\t%s=%s\n";
}

extern "C" int VELMSmbInfoSet(const VELMSMBINFO* info, int mode)
{
    if (!info || mode != VELM_SMBINFO_DOMAIN) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    const auto keys = velmsdk::SmbInfoDomainKeys(info);
    for (const auto& k : keys)
        if (strnlen(k.field, k.size) == k.size || strpbrk(k.field, "\r\n"))
            return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(2048));
    if (!hash) return -1;
    const bool exists = access(VELM_SMBINFO_CONF, F_OK) == 0;
    if (exists && VLIBCFileGetSection(VELM_SMBINFO_CONF, "global", HandleRef(hash)) < 0) return -1;
    for (const auto& k : keys)
        if (k.field[0] || VLIBCSzHashGetValue(hash.get(), k.key))
            if (VLIBCSzHashSetValue(HandleRef(hash), k.key, k.field) < 0) return -1;
    const int set =
        exists ? VLIBCFileSetSection(VELM_SMBINFO_CONF, "global", nullptr, hash.get(), kFormat) : 0;
    if (set < 0) return -1;
    if (set == 0 && VLIBCFileAddSection(VELM_SMBINFO_CONF, "global", hash.get(), kFormat) < 0)
        return -1;
    return 0;
}
