// byte_cipher.cpp: the byte cipher of stored passwords (see byte_cipher.h).
#include "helpers/byte_cipher.h"

namespace velm::base {

void ByteCipherApply(const unsigned char* input, size_t length, unsigned char* output)
{
    constexpr size_t kKeyLength = sizeof(kByteCipherKey);
    for (size_t i = 0; i < length; ++i) {
        const unsigned b = input[i];
        if (b == 0) {
            output[i] = 0;
            continue;
        }
        const unsigned k = kByteCipherKey[i % kKeyLength];
        output[i] = static_cast<unsigned char>((k + 255 - (b - 1)) % 255 + 1);
    }
}

} // namespace velm::base
