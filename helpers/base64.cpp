// base64.cpp: the one Base64 encoder (see base64.h).
#include "helpers/base64.h"

namespace velm::base {

namespace {
// Each 6-bit group of the input picks one character here by its value, 0 to 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

long long Base64Encode(const unsigned char* data, size_t length, char* output, size_t capacity)
{
    // When the encoded size would exceed capacity, -1 is returned and nothing is written to
    // output.
    if (Base64EncodedSize(static_cast<long long>(length)) > static_cast<long long>(capacity))
        return -1;
    char* out = output;
    size_t i = 0;
    // Each full three-byte group becomes four characters; "Man" (0x4D616E) splits into 19, 22, 5,
    // 46, giving "TWFu".
    for (; i + 2 < length; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One or two bytes are left over; the missing positions are padded with '=', so "M" encodes as
    // "TQ==".
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned v = (data[i] << 16) | (two ? data[i + 1] << 8 : 0);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
    // The count excludes the terminating zero.
    return out - output;
}

} // namespace velm::base
