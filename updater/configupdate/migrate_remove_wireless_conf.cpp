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
#include "step_files.h"

int MigrateRemoveWirelessConf(const StepEnv&)
{
    if (VLIBCFileCheckKeyValue("/etc.defaults/velminfo.conf", "support_pci_wifi", "yes", 0) == 1)
        return 0;
    step_files::RemoveFile("/etc/sysconfig/network-scripts/ifcfg-wlan0");
    step_files::RemoveFile("/etc/sysconfig/network-scripts/ifcfg-lbr0");
    step_files::RemoveFile("/etc/sysconfig/network-scripts/ifcfg-br0");
    VLIBCFileRemoveKey("/etc/sysconfig/network-scripts/ifcfg-eth0", "BRIDGE");
    step_files::RemoveFile("/usr/velm/etc/pci-wireless.info");
    step_files::RemoveFile("/etc/dhcpd/dhcpd-lbr0-lbr0.info");
    step_files::RemoveFile("/etc/dhcpd/dhcpd-lbr0-lbr0.conf");
    step_files::RemoveFile("/etc/hostapd/hostapd-wlan0.info");
    step_files::RemoveFile("/etc/hostapd/hostapd-wlan0.conf");
    return 0;
}
