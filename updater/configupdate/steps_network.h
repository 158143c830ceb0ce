// steps_network.h: migration steps of the network and directory-service settings (wireless
// and guest-network interfaces, host name, DNS server, Windows-domain membership, the SMB
// "register nic" list, the name-service switch) and of the shared folders' recycle bins.
// Each takes nothing and returns 0, or -1 for a failure it has logged.
#pragma once

#include "configupdate.h"

#include <cstdint>

int MigrateCheckDomainConf(
    const StepEnv& env); // models without domain support leave a joined domain
int MigrateRemoveWirelessConf(
    const StepEnv& env); // models without PCI wireless lose the wireless files
int MigrateCheckRegisterNic(
    const StepEnv& env);                      // drops vanished interfaces from SMB "register nic"
int UpdateDomainDns(const StepEnv& env);      // domain_dns becomes the static DNS server
int UpdateGuestNetConf(const StepEnv& env);   // guest network beside the wireless LAN bridge
int UpdateNsswitchConf(const StepEnv& env);   // ldap/winbind order in the name-service switch
int UpdateHostnameFile(const StepEnv& env);   // /etc/hostname and the running name from HOSTNAME
int UpdateRecycleBinConf(const StepEnv& env); // the global recycle-bin switch becomes per share

// The guest network that follows the wireless LAN's subnet of the same size.
struct GuestNet {
    uint32_t network;    // (ip - mask) & mask
    uint32_t gateway;    // network + 1: the guest bridge's address, router and DNS
    uint32_t rangeStart; // network + 2
    uint32_t rangeEnd;   // network + ~mask - 1: the last address before the broadcast
};
// Computes the guest network for the wireless LAN's address and mask (numbers, first octet
// most significant). False when the result is no usable host range: a mask longer than /30
// leaves no lease range, and for the last subnets of the unicast space the next subnet is
// multicast or loopback (223.255.255.1/24 would give 224.0.0.0).
bool GuestNetCompute(uint32_t ip, uint32_t mask, GuestNet* out);
