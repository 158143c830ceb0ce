// buf_crypt.cpp: the byte cipher of stored passwords over a byte buffer, for callers that hold
// the cipher bytes with their length (a decoded Base64 value).
#include "velm_crypt.h"

#include "helpers/byte_cipher.h"
#include "helpers/errors.h"

extern "C" int VELMBufCrypt(const unsigned char* input, int length, unsigned char* output)
{
    if (length < 0 || (length > 0 && (!input || !output)))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    velm::base::ByteCipherApply(input, static_cast<size_t>(length), output);
    return 0;
}
