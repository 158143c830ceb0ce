// migrate_remove_wireless_conf.cpp: MigrateRemoveWirelessConf. On a model without PCI
// wireless ("support_pci_wifi" of /etc.defaults/velminfo.conf not "yes") the files of the
// wireless interface, its bridges, its DHCP server and access point are left-overs of
// another model: they are removed, and eth0 leaves the bridge. Every removal is
// best-effort (a file that is not there is already in the wanted state).
#define VLOG_MODULE "updater_lib"
#include <unistd.h>

#include "helpers/errors.h"
#include "steps_network.h"
#include "vlibc.h"

int MigrateRemoveWirelessConf()
{
    if (VLIBCFileCheckKeyValue("/etc.defaults/velminfo.conf", "support_pci_wifi", "yes", 0) == 1)
        return 0;
    unlink("/etc/sysconfig/network-scripts/ifcfg-wlan0");
    unlink("/etc/sysconfig/network-scripts/ifcfg-lbr0");
    unlink("/etc/sysconfig/network-scripts/ifcfg-br0");
    VLIBCFileRemoveKey("/etc/sysconfig/network-scripts/ifcfg-eth0", "BRIDGE");
    unlink("/usr/velm/etc/pci-wireless.info");
    unlink("/etc/dhcpd/dhcpd-lbr0-lbr0.info");
    unlink("/etc/dhcpd/dhcpd-lbr0-lbr0.conf");
    unlink("/etc/hostapd/hostapd-wlan0.info");
    unlink("/etc/hostapd/hostapd-wlan0.conf");
    return 0;
}
