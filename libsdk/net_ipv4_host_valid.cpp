// net_ipv4_host_valid.cpp: an IPv4 address that may name a host of the appliance's networks:
// first octet 1 to 223 (no multicast or reserved classes) and not the loopback network.
#include "velm_net.h"

extern "C" int VELMNetIPv4HostValidNum(unsigned int address)
{
    const unsigned int first = address >> 24;
    return first >= 1 && first <= 223 && first != 127;
}

extern "C" int VELMNetIPv4HostValid(const char* text)
{
    unsigned int address = 0;
    return VELMNetIPv4Parse(text, &address) && VELMNetIPv4HostValidNum(address);
}
