/* velm_net.h: network configuration: the present interfaces, IPv4/IPv6 address checks, the
 * static DNS server list, and the writers of bridge interface files and DHCP server files.
 *
 * Interface files "/etc/sysconfig/network-scripts/ifcfg-<name>" are "KEY=value" lines without
 * quotes that the start-up scripts source with the shell, so every value written is checked
 * to hold only characters that the shell reads as themselves. DHCP server files
 * "/etc/dhcpd/dhcpd-<interface>-<tag>.info" (enable="yes"|"no") and ".conf" (lines of the
 * DHCP server's configuration syntax) are read by the DHCP server's start-up. Every file is
 * written through the atomic rewrite and keeps the owner and mode of the file it replaces. */
#ifndef VELM_NET_H
#define VELM_NET_H

#include "vlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_NET_IF_MAX 32     /* interfaces enumerated at most */
#define VELM_NET_IFNAME_MAX 16 /* buffer size of an interface name */
#define VELM_NET_IPV4_MAX 16   /* buffer size of a dotted quad */
#define VELM_NET_ADDR_MAX 46   /* buffer size of an IPv4 or IPv6 address text */
#define VELM_NET_SCRIPTS_DIR "/etc/sysconfig/network-scripts"
#define VELM_DHCPD_DIR "/etc/dhcpd"
#define VELM_RESOLV_STATIC "/etc/resolv.conf.static"
#define VELM_RESOLV_CONF "/etc/resolv.conf"

/* Appends the names of the interfaces the kernel has now (at most 32, in the kernel's index
 * order, loopback included): the number appended, or -1. */
int VELMNetIfEnum(PSZLIST* list);

/* Parses four dotted decimal numbers 0 to 255 (1 to 3 digits each, nothing else) into a
 * 32-bit number, first octet most significant: 1, or 0 when the text is no dotted quad. */
int VELMNetIPv4Parse(const char* text, unsigned int* address);
/* 1 when the text is an IPv4 host address: a dotted quad whose first number is 1 to 223
 * but not 127; else 0. */
int VELMNetIPv4HostValid(const char* text);
/* The same test on a number. */
int VELMNetIPv4HostValidNum(unsigned int address);
/* 1 when the text is an IPv4 netmask: a dotted quad of 1 to 32 leading one bits followed
 * only by zero bits; else 0. */
int VELMNetIPv4NetmaskValid(const char* text);
/* 1 when the text is an IPv6 address in its text form; else 0. */
int VELMNetIPv6Valid(const char* text);

/* Makes `servers` (IPv4 or IPv6 addresses, at least one) the appliance's DNS servers: writes
 * "/etc/resolv.conf.static" with one "nameserver\t%s\n" line per server and then puts the
 * same list in place as "/etc/resolv.conf". 0, or -1 (0x0D00 when a server is no address,
 * nothing written; else the rewrite's code). */
int VELMNetDnsServerSet(PSZLIST servers);

/* A bridge interface file. Empty strings leave a key out (bridge: no "BRIDGE" key). */
typedef struct _tag_VELMBRIDGECONF_ {
    char device[VELM_NET_IFNAME_MAX];  /* DEVICE, also names the file */
    char primary[VELM_NET_IFNAME_MAX]; /* PRIMARY: the member interface */
    char bridge[VELM_NET_IFNAME_MAX];  /* BRIDGE: the bridge this one belongs to, or "" */
    int localLan;                      /* LOCAL_LAN yes/no */
    int onBoot;                        /* ONBOOT yes/no */
    int dhcp;                          /* BOOTPROTO dhcp (1) or static (0) */
    char ipAddr[VELM_NET_IPV4_MAX];    /* IPADDR (static) */
    char netmask[VELM_NET_IPV4_MAX];   /* NETMASK (static) */
} VELMBRIDGECONF;

/* Writes "ifcfg-<device>" as a bridge (TYPE=bridge) from `conf`, replacing the whole file:
 * 0, or -1 (0x0D00 for a bad interface name or address). */
int VELMNetBridgeSet(const VELMBRIDGECONF* conf);

/* The DHCP server of one interface. */
typedef struct _tag_VELMDHCPSERVER_ {
    char interface[VELM_NET_IFNAME_MAX];
    char tag[VELM_NET_IFNAME_MAX]; /* names the range and its options */
    char rangeStart[VELM_NET_IPV4_MAX];
    char rangeEnd[VELM_NET_IPV4_MAX];
    char netmask[VELM_NET_IPV4_MAX];
    int leaseSeconds;               /* lease time, at least 120 */
    char router[VELM_NET_IPV4_MAX]; /* "" for none */
    char dns[VELM_NET_IPV4_MAX];    /* first DNS server, "" for none */
    char dns2[VELM_NET_IPV4_MAX];   /* second DNS server, "" for none */
    char domainSearch[256];         /* domain search list, "" for none */
} VELMDHCPSERVER;

/* Enabling (enable non-zero) writes "dhcpd-<interface>-<tag>.conf" from `conf`, then the
 * ".info" file with enable="yes"; disabling rewrites only the ".info" file, enable="no", and
 * needs only `interface` and `tag`. Creates "/etc/dhcpd" when missing. 0, or -1 (0x0D00 for
 * bad names, addresses or lease time). */
int VELMDhcpServerSet(const VELMDHCPSERVER* conf, int enable);

#ifdef __cplusplus
}
#endif
#endif
