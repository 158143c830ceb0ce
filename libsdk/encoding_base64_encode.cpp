// encoding_base64_encode.cpp: Base64 encoding (RFC 4648, padded), bounded by the caller's
// buffer. Task records store their command in this form, credentials their cipher text.
#include "velm_encoding.h"

#include "internal/errors.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

extern "C" int VELMEncodingBase64Encode(const unsigned char* data, int length, char* output,
                                        int* outputLength)
{
    if ((!data && length > 0) || length < 0 || !output || !outputLength || *outputLength < 1)
        return VERR(0x0D00), 0;
    const long long needed = (static_cast<long long>(length) + 2) / 3 * 4 + 1;
    if (needed > *outputLength) return VERR(0x0100), 0;
    char* out = output;
    int i = 0;
    for (; i + 2 < length; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned v = (data[i] << 16) | (two ? data[i + 1] << 8 : 0);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
    *outputLength = static_cast<int>(out - output);
    return 1;
}
