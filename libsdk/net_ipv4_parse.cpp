// net_ipv4_parse.cpp: strict dotted-quad parsing; no octal, hexadecimal or short forms, so
// that the text written back ("%d.%d.%d.%d") is the text that was read.
#include "velm_net.h"

extern "C" int VELMNetIPv4Parse(const char* text, unsigned int* address)
{
    if (!text || !address) return 0;
    unsigned int value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return 0;
        int digits = 0;
        unsigned int octet = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            octet = octet * 10 + static_cast<unsigned int>(*p++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || octet > 255) return 0;
        value = (value << 8) | octet;
    }
    if (*p != '\0') return 0;
    *address = value;
    return 1;
}
