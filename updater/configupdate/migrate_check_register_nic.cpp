// migrate_check_register_nic.cpp: MigrateCheckRegisterNic. The SMB "register nic" list
// ([global] of /usr/velm/etc/smbinfo.conf, interface names separated by ",") keeps only the
// interfaces the appliance still has; the file is written only when a name was dropped.
#define VLOG_MODULE "updater_lib"
#include <cstdio>
#include <string>
#include <string_view>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "steps_network.h"
#include "velmsdk.h"
#include "vlibc.h"

using namespace velm::base;

int MigrateCheckRegisterNic(const StepEnv&)
{
    VELMSMBINFO info;
    if (VELMSmbInfoGet(&info) < 0) return -1;
    if (!info.registerNic[0]) return 0;

    vlibc::UniqueList names(VLIBCSzListAlloc(0));
    vlibc::UniqueList present(VLIBCSzListAlloc(0));
    if (!names || !present) return -1;
    if (VLIBCStrSep(info.registerNic, ",", HandleRef(names)) < 0) return -1;
    if (VELMNetIfEnum(HandleRef(present)) < 0) return -1;
    // Names are compared without the blanks around them ("eth0, eth1" lists two interfaces).
    std::string kept;
    int keptCount = 0;
    for (int i = 0; i < names->count; ++i) {
        std::string_view name = names->items[i];
        const size_t first = name.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
        if (VLIBCSzListFind(present.get(), std::string(name).c_str()) < 0) continue;
        kept += (keptCount++ ? "," : "") + std::string(name);
    }
    if (keptCount == names->count) return 0;

    snprintf(info.registerNic, sizeof info.registerNic, "%s", kept.c_str()); // never longer
    return VELMSmbInfoSet(&info, VELM_SMBINFO_DOMAIN) < 0 ? -1 : 0;
}
