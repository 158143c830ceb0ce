// net_dns_server_set.cpp: the appliance's static DNS servers. The list is kept in
// /etc/resolv.conf.static and put in place as /etc/resolv.conf, which the C library's
// resolver reads; both go through the atomic rewrite, the static list first, so that the
// resolver never sees a list that is not also the stored one.
#include <string>

#include "file_replace.h"
#include "helpers/errors.h"
#include "velm_net.h"

extern "C" int VELMNetDnsServerSet(PSZLIST servers)
{
    if (!servers || servers->count < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string content;
    for (int i = 0; i < servers->count; ++i) {
        const char* server = servers->items[i];
        unsigned int ipv4 = 0;
        if (!VELMNetIPv4Parse(server, &ipv4) && !VELMNetIPv6Valid(server))
            return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
        content += "nameserver\t";
        content += server;
        content += "\n";
    }
    if (!velmsdk::ReplaceFile(VELM_RESOLV_STATIC, content)) return -1;
    return velmsdk::ReplaceFile(VELM_RESOLV_CONF, content) ? 0 : -1;
}
