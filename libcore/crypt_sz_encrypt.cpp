// crypt_sz_encrypt.cpp: the encrypted text form of a stored password, the form that the
// settings files hold and every reader of a password decodes (cipher, then Base64).
#include "vlibc_crypt.h"

#include <cstdlib>
#include <cstring>

#include "helpers/base64.h"
#include "helpers/byte_cipher.h"
#include "helpers/errors.h"

extern "C" char* VLIBCryptSzEncrypt(const char* plain, char* output, int outputSize)
{
    if (!plain || !output || outputSize < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    const size_t length = strlen(plain);
    if (velm::base::Base64EncodedSize(static_cast<long long>(length)) > outputSize)
        return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), nullptr;
    // The cipher bytes are as secret as the password: cleared before they are freed.
    auto* cipher = static_cast<unsigned char*>(malloc(length + 1));
    if (!cipher) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    velm::base::ByteCipherApply(reinterpret_cast<const unsigned char*>(plain), length, cipher);
    velm::base::Base64Encode(cipher, length, output, static_cast<size_t>(outputSize));
    explicit_bzero(cipher, length + 1);
    free(cipher);
    return output;
}
