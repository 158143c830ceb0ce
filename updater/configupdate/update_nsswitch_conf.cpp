// update_nsswitch_conf.cpp: UpdateNsswitchConf. With both directory services configured
// the order of their services in the name-service switch decides which one answers first:
// an LDAP-bound appliance ("ldapbinded") names ldap before winbind, a domain member
// ("domainjoined") winbind before ldap, for the databases passwd, shadow and group.
#define VLOG_MODULE "updater_lib"
#include <initializer_list>

#include "helpers/errors.h"
#include "steps_network.h"
#include "velmsdk.h"
#include "vlibc.h"

namespace {

constexpr const char* kInfo = "/etc/velminfo.conf";

// Removes `last` from the line of each database, adds `first` where missing, appends `last`
// again: each line then names `first` before `last`.
bool Order(const char* first, const char* last)
{
    for (const char* database : {"passwd", "shadow", "group"})
        if (VELMNsswitchServiceSet(database, last, VELM_NSSWITCH_REMOVE) < 0 ||
            VELMNsswitchServiceSet(database, first, VELM_NSSWITCH_ADD) < 0 ||
            VELMNsswitchServiceSet(database, last, VELM_NSSWITCH_ADD) < 0)
            return false;
    return true;
}

} // namespace

int UpdateNsswitchConf(const StepEnv&)
{
    if (VLIBCFileCheckKeyValue(kInfo, "ldapbinded", "yes", 0) == 1) {
        if (!Order("ldap", "winbind")) {
            VLOG(LOG_ERR, "Failed to set ldap to [%s]", VELM_NSSWITCH_CONF);
            return -1;
        }
    } else if (VLIBCFileCheckKeyValue(kInfo, "domainjoined", "yes", 0) == 1) {
        if (!Order("winbind", "ldap")) {
            VLOG(LOG_ERR, "Failed to set winbind to [%s]", VELM_NSSWITCH_CONF);
            return -1;
        }
    }
    return 0;
}
