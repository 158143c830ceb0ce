// encoding_base64_encode.cpp: Base64 encoding (RFC 4648, padded), bounded by the caller's
// buffer. Task records store their command in this form, credentials their cipher text.
#include "velm_encoding.h"

#include "helpers/base64.h"
#include "helpers/errors.h"

extern "C" int VELMEncodingBase64Encode(const unsigned char* data, int length, char* output,
                                        int* outputLength)
{
    if ((!data && length > 0) || length < 0 || !output || !outputLength || *outputLength < 1)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    const long long written =
        velm::base::Base64Encode(data, static_cast<size_t>(length), output, *outputLength);
    if (written < 0) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), 0;
    *outputLength = static_cast<int>(written);
    return 1;
}
