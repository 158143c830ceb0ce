// update_guest_net_conf.cpp: UpdateGuestNetConf. Models with PCI wireless get a guest
// network: the bridge "gbr" (member "gwlan") on the subnet that follows the wireless LAN's
// (ifcfg-lbr0) and a DHCP server for it. The DHCP configuration is always written; the
// server keeps the on/off state it had (off when it had none). Nothing here fails the run.
#define VLOG_MODULE "updater_lib"
#include <cstdio>
#include <cstring>

#include "helpers/errors.h"
#include "steps_network.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_keys.h"

namespace {

constexpr const char* kLbr0 = "/etc/sysconfig/network-scripts/ifcfg-lbr0";
constexpr const char* kGbr = "/etc/sysconfig/network-scripts/ifcfg-gbr";
constexpr const char* kDhcpConf = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
constexpr const char* kDhcpInfo = "/etc/dhcpd/dhcpd-gbr-gbr.info";

void Dotted(uint32_t address, char* buffer, size_t size)
{
    snprintf(buffer, size, "%d.%d.%d.%d", static_cast<int>(address >> 24),
             static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
             static_cast<int>(address & 0xFF));
}

void ReadKey(const char* key, char* buffer, int size)
{
    if (VLIBCFileGetKeyValue(kLbr0, key, buffer, size, 0) <= 0) {
        VLOG(LOG_ERR, "Failed to get key %s from file %s.", key, kLbr0);
        buffer[0] = '\0';
    }
}

} // namespace

bool GuestNetCompute(uint32_t ip, uint32_t mask, GuestNet* out)
{
    const uint32_t hostBits = ~mask;
    if (hostBits < 3 || (hostBits & (hostBits + 1)) != 0) return false; // no /31, /32, holes
    GuestNet net;
    net.network = (ip - mask) & mask;
    net.gateway = net.network + 1;
    net.rangeStart = net.network + 2;
    net.rangeEnd = net.network + hostBits - 1;
    // The whole subnet must be unicast host space: past the last subnets the sum wraps or
    // enters the multicast block, and a large subnet may cover the loopback network.
    const uint32_t broadcast = net.rangeEnd + 1;
    const bool coversLoopback = net.network <= 0x7FFFFFFFu && broadcast >= 0x7F000000u;
    if (net.network <= (ip & mask) || !VELMNetIPv4HostValidNum(net.network) ||
        !VELMNetIPv4HostValidNum(broadcast) || coversLoopback)
        return false;
    *out = net;
    return true;
}

int UpdateGuestNetConf(const StepEnv&)
{
    if (VLIBCFileCheckKeyValue("/etc.defaults/velminfo.conf", "support_pci_wifi", "yes", 0) != 1)
        return 0;
    if (VLIBCFileIsRegular(kDhcpConf) == 1 && VLIBCFileIsRegular(kGbr) == 1) return 0;

    char ipText[20], maskText[20];
    ReadKey("IPADDR", ipText, sizeof ipText);
    ReadKey("NETMASK", maskText, sizeof maskText);
    uint32_t ip = 0, mask = 0;
    GuestNet net;
    if (!VELMNetIPv4HostValid(ipText) || !VELMNetIPv4NetmaskValid(maskText) ||
        !VELMNetIPv4Parse(ipText, &ip) || !VELMNetIPv4Parse(maskText, &mask) ||
        !GuestNetCompute(ip, mask, &net)) {
        VLOG(LOG_ERR, "Failed to get dhcp config value of Guest Net");
        return 0;
    }

    char gateway[VELM_NET_IPV4_MAX];
    Dotted(net.gateway, gateway, sizeof gateway);
    const bool wasOn = VLIBCFileCheckKeyValue(kDhcpInfo, "enable", "yes", 0) == 1;
    VELMDHCPSERVER dhcp{};
    strcpy(dhcp.interface, "gbr");
    strcpy(dhcp.tag, "gbr");
    Dotted(net.rangeStart, dhcp.rangeStart, sizeof dhcp.rangeStart);
    Dotted(net.rangeEnd, dhcp.rangeEnd, sizeof dhcp.rangeEnd);
    snprintf(dhcp.netmask, sizeof dhcp.netmask, "%s", maskText);
    dhcp.leaseSeconds = 86400;
    strcpy(dhcp.router, gateway);
    strcpy(dhcp.dns, gateway);
    if (VELMDhcpServerSet(&dhcp, 1) < 0 || (!wasOn && VELMDhcpServerSet(&dhcp, 0) < 0))
        VLOG_ERRSTATE(LOG_ERR, "Failed to set dhcp server of Guest Net.");

    if (VLIBCFileIsRegular(kGbr) != 1) {
        VELMBRIDGECONF bridge{};
        strcpy(bridge.device, "gbr");
        strcpy(bridge.primary, "gwlan");
        bridge.localLan = 1;
        bridge.onBoot = 0;
        bridge.dhcp = 0;
        strcpy(bridge.ipAddr, gateway);
        snprintf(bridge.netmask, sizeof bridge.netmask, "%s", maskText);
        if (VELMNetBridgeSet(&bridge) < 0) VLOG(LOG_ERR, "Failed to set ifcfg-gbr");
    } else {
        if (VLIBCFileSetKeyValue(kGbr, "IPADDR", gateway, kBareLine) < 0)
            VLOG(LOG_ERR, "Failed to set key[%s] in [%s].", "IPADDR", kGbr);
        if (VLIBCFileSetKeyValue(kGbr, "NETMASK", maskText, kBareLine) < 0)
            VLOG(LOG_ERR, "Failed to set key[%s] in [%s].", "NETMASK", kGbr);
    }
    return 0;
}
