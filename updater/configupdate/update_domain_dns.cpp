// update_domain_dns.cpp: UpdateDomainDns. The DNS server that older firmware kept for the
// Windows domain ("domain_dns" of /etc/velminfo.conf) becomes the appliance's static DNS
// server. The key is removed once it is used, or when it holds no address (then nothing
// can ever use it); when the DNS files cannot be written it stays, so that the next start
// tries again rather than losing the server.
#define VLOG_MODULE "updater_lib"
#include <arpa/inet.h>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "steps_network.h"
#include "velmsdk.h"
#include "vlibc.h"

using namespace velm::base;

namespace {
constexpr const char* kInfo = "/etc/velminfo.conf";
}

int UpdateDomainDns(const StepEnv&)
{
    // Room for the longest IPv6 text: a cut address would be a different server.
    char server[INET6_ADDRSTRLEN] = "";
    const int got = VLIBCFileGetKeyValue(kInfo, "domain_dns", server, sizeof server, 0);
    if (got == 0) return 0;
    if (got < 0 && VLIBCErrGet() != VLIBC_ERR_BUFFER_TOO_SMALL) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get domain_dns from %s", kInfo);
        return -1;
    }
    unsigned int ipv4 = 0;
    int result = -1;
    bool keep = false;
    if (got < 0 || (!VELMNetIPv4Parse(server, &ipv4) && !VELMNetIPv6Valid(server))) {
        VLOG(LOG_ERR, "domain_dns [%s] is no IP address", got < 0 ? "(too long)" : server);
    } else {
        vlibc::UniqueList servers(VLIBCSzListAlloc(0));
        if (servers && VLIBCSzListPush(HandleRef(servers), server) >= 0)
            result = VELMNetDnsServerSet(servers.get());
        if (result < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Failed to set DNS server %s, domain_dns kept", server);
            keep = true;
        }
    }
    if (!keep) VLIBCFileRemoveKey(kInfo, "domain_dns");
    return result;
}
