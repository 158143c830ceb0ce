// encoding_base64_decode.cpp: Base64 decoding (RFC 4648, padded), bounded by the caller's
// buffer: stored text (a task's command, a password's cipher text) comes from files, so a
// value longer than its field fails instead of running past it.
#include "velm_encoding.h"

#include "helpers/errors.h"

namespace {
int SextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

extern "C" int VELMEncodingBase64Decode(const char* text, int length, unsigned char* output,
                                        int* outputLength)
{
    if ((!text && length > 0) || length < 0 || !output || !outputLength || *outputLength < 0)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    const int capacity = *outputLength;
    int written = 0;
    int group[4];
    int filled = 0;
    int padding = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') continue;
        if (padding > 0 && c != '=')
            return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0; // data after the padding
        if (c == '=') {
            if (filled < 2)
                return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0; // "=" may only end a group of 2 or 3
            ++padding;
            group[filled++] = 0;
        } else {
            const int v = SextetOf(c);
            if (v < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
            group[filled++] = v;
        }
        if (filled == 4) {
            const unsigned v = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
            const int bytes = 3 - padding;
            if (written + bytes > capacity) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), 0;
            const unsigned char decoded[3] = {static_cast<unsigned char>(v >> 16),
                                              static_cast<unsigned char>(v >> 8),
                                              static_cast<unsigned char>(v)};
            for (int b = 0; b < bytes; ++b)
                output[written++] = decoded[b];
            filled = 0;
            if (padding) padding = 4; // the text must end here
        }
    }
    if (filled != 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    *outputLength = written;
    return 1;
}
