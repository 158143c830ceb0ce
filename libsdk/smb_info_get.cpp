// smb_info_get.cpp: reads the domain-related advanced SMB settings from [global] of
// smbinfo.conf. An appliance that never saved them has no file: that reads as empty values.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "smb_info_keys.h"
#include "velm_smb.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VELMSmbInfoGet(VELMSMBINFO* info)
{
    if (!info) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    memset(info, 0, sizeof *info);
    if (access(VELM_SMBINFO_CONF, F_OK) != 0 && errno == ENOENT) return 0;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(2048));
    if (!hash) return -1;
    if (VLIBCFileGetSection(VELM_SMBINFO_CONF, "global", HandleRef(hash)) < 0) return -1;
    for (const auto& k : velmsdk::SmbInfoDomainKeys(info)) {
        const char* value = VLIBCSzHashGetValue(hash.get(), k.key);
        if (value) snprintf(k.field, k.size, "%s", value); // a longer value is cut
    }
    return 0;
}
