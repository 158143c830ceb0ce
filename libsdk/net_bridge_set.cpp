// net_bridge_set.cpp: writes the interface file of a bridge. The start-up scripts source
// these files with the shell, so names and addresses are checked to be plain words first.
#include <string>

#include "file_replace.h"
#include "helpers/errors.h"
#include "velm_net.h"

namespace {
// A name is accepted only when velmsdk::PlainWord passes it with a limit of VELM_NET_IFNAME_MAX -
// 1 and the extra characters "_.-", and it does not start with "-" or ".".
bool IfName(const char* name)
{
    return velmsdk::PlainWord(name, VELM_NET_IFNAME_MAX - 1, "_.-") && name[0] != '-' &&
           name[0] != '.';
}
} // namespace

extern "C" int VELMNetBridgeSet(const VELMBRIDGECONF* conf)
{
    // `device` is required; `primary` and `bridge` are optional (empty skips them) but are checked
    // when set.
    if (!conf || !IfName(conf->device) || (conf->primary[0] && !IfName(conf->primary)) ||
        (conf->bridge[0] && !IfName(conf->bridge)))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // The address and netmask are checked only for a static setup; with DHCP they are neither
    // checked nor written.
    if (!conf->dhcp &&
        (!VELMNetIPv4HostValid(conf->ipAddr) || !VELMNetIPv4NetmaskValid(conf->netmask)))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string content;
    // Each setting becomes one KEY=value line, e.g. line("TYPE", "bridge") appends
    // "TYPE=bridge\n".
    auto line = [&content](const char* key, const char* value) {
        content += key;
        content += "=";
        content += value;
        content += "\n";
    };
    line("DEVICE", conf->device);
    line("TYPE", "bridge");
    if (conf->primary[0]) line("PRIMARY", conf->primary);
    if (conf->bridge[0]) line("BRIDGE", conf->bridge);
    line("LOCAL_LAN", conf->localLan ? "yes" : "no");
    line("ONBOOT", conf->onBoot ? "yes" : "no");
    line("BOOTPROTO", conf->dhcp ? "dhcp" : "static");
    if (!conf->dhcp) {
        line("IPADDR", conf->ipAddr);
        line("NETMASK", conf->netmask);
    }
    // The file is named after the device, e.g. device "br0" gives VELM_NET_SCRIPTS_DIR
    // "/ifcfg-br0".
    const std::string path = std::string(VELM_NET_SCRIPTS_DIR "/ifcfg-") + conf->device;
    return velmsdk::ReplaceFile(path.c_str(), content) ? 0 : -1;
}
