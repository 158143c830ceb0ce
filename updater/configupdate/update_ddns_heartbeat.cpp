// update_ddns_heartbeat.cpp: the maker's own dynamic DNS service ("Velmorin" in
// "/etc/ddns.conf") gets heartbeats enabled, when the account exists.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include "steps_services.h"
#include "vlibc_section.h"
#include "step_keys.h"

using namespace velm::base;

int UpdateDDNSHeartbeat(const StepEnv&)
{
    constexpr const char* kFile = "/etc/ddns.conf";
    constexpr const char* kSection = "Velmorin";
    vlibc::UniqueHash section(VLIBCSzHashAlloc(512));
    if (!section) {
        VLOG(LOG_ERR, "Out of memory");
        return 0;
    }
    if (VLIBCFileGetSection(kFile, kSection, HandleRef(section)) > 0)
        VLIBCFileSetSectionValue(kFile, kSection, "enable_heartbeat", "yes", kBareSectionLine);
    return 0;
}
