// base64.h: the one Base64 coder (RFC 4648 standard alphabet, last group padded with "=").
// The device library's VELMEncodingBase64Encode/Decode and the core library's password
// encryption use it. Both directions are bounded by the caller's buffer.
#pragma once

#include <cstddef>

namespace velm::base {

// Bytes of text (with the terminating zero) that `length` input bytes encode into.
constexpr long long Base64EncodedSize(long long length)
{
    return (length + 2) / 3 * 4 + 1;
}

// Encodes `length` bytes into `output` (capacity `capacity`) as zero-terminated text; the text
// length, or -1 when it does not fit (nothing is written then).
long long Base64Encode(const unsigned char* data, size_t length, char* output, size_t capacity);

} // namespace velm::base
