// str_crypt.cpp: the byte cipher of stored passwords over a zero-terminated text; its output
// is again a text of the same length (the cipher never makes a zero byte).
#include "velm_crypt.h"

#include <cstring>

#include "helpers/byte_cipher.h"
#include "helpers/errors.h"

extern "C" int VELMStrCrypt(const char* text, char* output, int outputSize)
{
    if (!text || !output || outputSize < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    const size_t length = strlen(text);
    if (length >= static_cast<size_t>(outputSize)) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    // memmove semantics: the cipher reads each byte before it writes it, so text == output works.
    velm::base::ByteCipherApply(reinterpret_cast<const unsigned char*>(text), length,
                                reinterpret_cast<unsigned char*>(output));
    output[length] = '\0';
    return static_cast<int>(length);
}
