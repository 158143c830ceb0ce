// win_join.cpp: changes the Windows-domain membership in smb.conf. Leaving a domain is a
// configuration change only: [global] becomes a workgroup ("security" user, the workgroup
// name, no realm) in one atomic rewrite. Joining needs the domain's servers and is not
// done by this library.
#include <cstring>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "velm_smb.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VELMWinJoin(int mode, const char* name, const char* user, const char* password)
{
    (void)user; // a workgroup needs no account
    (void)password;
    // NetBIOS names hold at most 15 characters; the name becomes a line of the file.
    if (mode != VELM_WIN_MODE_WORKGROUP || !name || !*name || strlen(name) > 15 ||
        strpbrk(name, "\r\n[]=\\/"))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(4096));
    if (!hash) return -1;
    const int loaded = VLIBCFileGetSection(VELM_SMB_CONF, "global", HandleRef(hash));
    if (loaded < 0) return -1;
    if (loaded == 0) return VERR(VLIBC_ERR_NOT_FOUND), -1;
    // One handle loan per statement: the loan takes the block from its owner until it ends.
    if (VLIBCSzHashSetValue(HandleRef(hash), "security", "user") < 0) return -1;
    if (VLIBCSzHashSetValue(HandleRef(hash), "workgroup", name) < 0) return -1;
    VLIBCSzHashRemoveKey(hash.get(), "realm");
    return VLIBCFileSetSection(VELM_SMB_CONF, "global", nullptr, hash.get(), "\t%s=%s\n") == 1 ? 0
                                                                                               : -1;
}
