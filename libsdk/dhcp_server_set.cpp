// dhcp_server_set.cpp: the DHCP server files of one interface. The ".conf" file holds lines
// of the DHCP server's own configuration syntax (interface, tagged range, tagged options);
// the ".info" file holds only whether the server runs, so turning it off keeps the
// configuration for the next time it is turned on.
#include <sys/stat.h>

#include <string>

#include "file_replace.h"
#include "helpers/errors.h"
#include "velm_net.h"

namespace {

bool Name(const char* name)
{
    return velmsdk::PlainWord(name, VELM_NET_IFNAME_MAX - 1, "_.-") && name[0] != '-';
}

// The options of this server are DHCPv4 options: their addresses are IPv4.
bool OptionalAddress(const char* text)
{
    unsigned int ipv4 = 0;
    return !*text || VELMNetIPv4Parse(text, &ipv4);
}

bool ConfValid(const VELMDHCPSERVER& c)
{
    unsigned int start = 0, end = 0;
    if (!VELMNetIPv4Parse(c.rangeStart, &start) || !VELMNetIPv4Parse(c.rangeEnd, &end) ||
        start > end || !VELMNetIPv4NetmaskValid(c.netmask) || c.leaseSeconds < 120)
        return false;
    if (!OptionalAddress(c.router) || !OptionalAddress(c.dns) || !OptionalAddress(c.dns2))
        return false;
    return !c.domainSearch[0] ||
           velmsdk::PlainWord(c.domainSearch, sizeof c.domainSearch - 1, "-.,");
}

std::string FilePath(const VELMDHCPSERVER& c, const char* suffix)
{
    return std::string(VELM_DHCPD_DIR "/dhcpd-") + c.interface + "-" + c.tag + suffix;
}

} // namespace

extern "C" int VELMDhcpServerSet(const VELMDHCPSERVER* conf, int enable)
{
    if (!conf || !Name(conf->interface) || !Name(conf->tag) || (enable && !ConfValid(*conf)))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (mkdir(VELM_DHCPD_DIR, 0755) != 0 && errno != EEXIST)
        return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1;
    if (enable) {
        const std::string tag = conf->tag;
        std::string text = std::string("interface=") + conf->interface + "\n";
        text += "dhcp-range=set:" + tag + "," + conf->rangeStart + "," + conf->rangeEnd + "," +
                conf->netmask + "," + std::to_string(conf->leaseSeconds) + "\n";
        if (conf->router[0])
            text += "dhcp-option=tag:" + tag + ",option:router," + conf->router + "\n";
        std::string dns = conf->dns;
        if (conf->dns2[0]) dns += (dns.empty() ? "" : ",") + std::string(conf->dns2);
        if (!dns.empty()) text += "dhcp-option=tag:" + tag + ",option:dns-server," + dns + "\n";
        if (conf->domainSearch[0])
            text += "dhcp-option=tag:" + tag + ",option:domain-search," + conf->domainSearch + "\n";
        if (!velmsdk::ReplaceFile(FilePath(*conf, ".conf").c_str(), text)) return -1;
    }
    const std::string info = std::string("enable=\"") + (enable ? "yes" : "no") + "\"\n";
    return velmsdk::ReplaceFile(FilePath(*conf, ".info").c_str(), info) ? 0 : -1;
}
