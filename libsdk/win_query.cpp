// win_query.cpp: the Windows-domain membership as the file service is configured: [global]
// "security" of smb.conf ("domain", "ads"; any other value is a workgroup) and the name of
// the domain ("realm" for Active Directory when set, else "workgroup").
#include <strings.h>

#include <cstdio>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "velm_smb.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VELMWinQuery(VELMWININFO* info)
{
    if (!info) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(4096));
    if (!hash) return -1;
    const int loaded = VLIBCFileGetSection(VELM_SMB_CONF, "global", HandleRef(hash));
    if (loaded < 0) return -1;
    if (loaded == 0)
        return VERR(VLIBC_ERR_NOT_FOUND), -1; // no [global]: not a configuration to judge
    const char* security = VLIBCSzHashGetValue(hash.get(), "security");
    const char* realm = VLIBCSzHashGetValue(hash.get(), "realm");
    const char* workgroup = VLIBCSzHashGetValue(hash.get(), "workgroup");
    info->mode = VELM_WIN_MODE_WORKGROUP;
    if (security && strcasecmp(security, "domain") == 0) info->mode = VELM_WIN_MODE_DOMAIN;
    if (security && strcasecmp(security, "ads") == 0) info->mode = VELM_WIN_MODE_ADS;
    const char* name = info->mode == VELM_WIN_MODE_ADS && realm && *realm ? realm : workgroup;
    snprintf(info->name, sizeof info->name, "%s", name ? name : "");
    return 0;
}
