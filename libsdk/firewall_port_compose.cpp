// firewall_port_compose.cpp: the dst.ports text of a firewall service definition, a
// comma-separated list of "PORT" or "FIRST:LAST" with "/tcp", "/udp" or "/all".
#include "velm_firewall.h"

#include <string>

#include "helpers/errors.h"

extern "C" int VELMFirewallPortCompose(const VELM_FW_PORT* ports, int count, char* buffer, int size)
{
    // VERR records the error; the comma operator then yields -1.
    if (!ports || count < 1 || !buffer || size < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string text;
    for (int i = 0; i < count; ++i) {
        const VELM_FW_PORT& port = ports[i];
        // A last of 0 stands for a single port, so {80, 0} is the range 80 to 80.
        const int last = port.last == 0 ? port.first : port.last;
        if (port.first < 1 || port.first > 65535 || last < port.first || last > 65535)
            return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
        const char* protocol = port.protocol == VELM_FW_PROTO_TCP   ? "tcp"
                               : port.protocol == VELM_FW_PROTO_UDP ? "udp"
                               : port.protocol == VELM_FW_PROTO_ALL ? "all"
                                                                    : nullptr;
        if (!protocol) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
        if (i > 0) text += ',';
        text += std::to_string(port.first);
        // ":LAST" is added only for a real range: {80,0,TCP} and {1000,2000,UDP} give
        // "80/tcp,1000:2000/udp", 20 bytes.
        if (last != port.first) text += ':' + std::to_string(last);
        text += '/';
        text += protocol;
    }
    // The size test runs after the whole text is built, so a too-small buffer is never written;
    // the 20-byte example needs size 21 for the terminator, and the return value leaves the
    // terminator out.
    if (text.size() + 1 > static_cast<size_t>(size)) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return static_cast<int>(text.size());
}
