// byte_cipher.h: the appliance's byte cipher for stored passwords, the one place that holds its
// key table. The device library's VELMBufCrypt and VELMStrCrypt and the core library's
// VLIBCryptSzEncrypt all apply this cipher, so every stored form decodes with every reader.
//
// The cipher is its own inverse and keeps text text: a zero byte stays zero and every other
// byte b at position i becomes ((k - (b - 1)) mod 255) + 1 with k = kByteCipherKey[i mod n],
// a reflection of 1..255 onto itself. Applying it twice gives the input back, and a password
// never gains a zero byte that would cut it when it is handled as a zero-terminated text.
// It obscures stored passwords from a casual look; it is not a protection against anyone who
// can read this table.
#pragma once

#include <cstddef>

namespace velm::base {

// The key table. Changing it makes every password stored in the cipher forms unreadable, so
// it changes only together with a migration of those forms.
inline constexpr unsigned char kByteCipherKey[] = {
    0x5a, 0xc3, 0x17, 0x8e, 0x2b, 0xf0, 0x64, 0x9d, 0x31, 0xe7, 0x4c, 0xb8, 0x06, 0x7f, 0xd2, 0xa1,
};

// Applies the cipher to `length` bytes of `input` into `output` (the same buffer is allowed).
void ByteCipherApply(const unsigned char* input, size_t length, unsigned char* output);

} // namespace velm::base
