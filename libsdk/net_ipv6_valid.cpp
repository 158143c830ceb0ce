// net_ipv6_valid.cpp: an IPv6 address in any of its text forms.
#include <arpa/inet.h>

#include "velm_net.h"

extern "C" int VELMNetIPv6Valid(const char* text)
{
    struct in6_addr address;
    return text && inet_pton(AF_INET6, text, &address) == 1;
}
