// migrate_check_register_nic.cpp: MigrateCheckRegisterNic. The SMB "register nic" list
// ([global] of /usr/velm/etc/smbinfo.conf, interface names separated by ",") keeps only the
// interfaces the appliance still has; the file is written only when a name was dropped.
#define VLOG_MODULE "updater_lib"
#include <cstdio>
#include <cstdlib>

#include "internal/errors.h"
#include "internal/unique.h"
#include "steps_network.h"
#include "velmsdk.h"
#include "vlibc.h"

using namespace vlibc::internal;

int MigrateCheckRegisterNic()
{
    VELMSMBINFO info;
    if (VELMSmbInfoGet(&info) < 0) return -1;
    if (!info.registerNic[0]) return 0;

    UniqueList names(VLIBCSzListAlloc(0));
    UniqueList present(VLIBCSzListAlloc(0));
    if (!names || !present) return -1;
    if (VLIBCStrSep(info.registerNic, ",", HandleRef(names)) < 0) return -1;
    if (VELMNetIfEnum(HandleRef(present)) < 0) return -1;
    const int listed = names->count;
    for (int i = names->count - 1; i >= 0; --i)
        if (VLIBCSzListFind(present.get(), names->items[i]) < 0) VLIBCSzListRemove(names.get(), i);
    if (names->count == listed) return 0;

    info.registerNic[0] = '\0';
    if (names->count > 0) {
        int size = static_cast<int>(sizeof info.registerNic);
        UniqueMalloc<char> owner(static_cast<char*>(malloc(static_cast<size_t>(size))));
        char* joined = owner.release();
        const int joinedSize = VLIBCSzListJoin(names.get(), ",", &joined, &size);
        owner.reset(joined); // the join may have grown the buffer
        if (joinedSize < 0) return -1;
        snprintf(info.registerNic, sizeof info.registerNic, "%s", joined); // never longer
    }
    return VELMSmbInfoSet(&info, VELM_SMBINFO_DOMAIN) < 0 ? -1 : 0;
}
