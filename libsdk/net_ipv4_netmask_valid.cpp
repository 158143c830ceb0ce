// net_ipv4_netmask_valid.cpp: a netmask is 1 to 32 one bits from the top, then zero bits.
#include "velm_net.h"

extern "C" int VELMNetIPv4NetmaskValid(const char* text)
{
    unsigned int mask = 0;
    if (!VELMNetIPv4Parse(text, &mask) || mask == 0) return 0;
    const unsigned int hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0; // the host part is 2^n - 1
}
