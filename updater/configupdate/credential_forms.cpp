// credential_forms.cpp: conversions between the stored forms of a password (see
// credential_forms.h). Every buffer that held password bytes is cleared before it is freed.
#include "credential_forms.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "velmsdk.h"
#include "vlibc.h"

namespace {

// A byte buffer that clears itself on scope exit.
struct SecretBytes {
    explicit SecretBytes(size_t size) : bytes(size, 0) {}
    ~SecretBytes() { explicit_bzero(bytes.data(), bytes.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return bytes.data(); }
    char* text() { return reinterpret_cast<char*>(bytes.data()); }
    std::vector<unsigned char> bytes;
};

} // namespace

bool PasswordToIntermediate(const std::string& password, int cipherSize, std::string* out)
{
    SecretBytes cipher(password.size() + 1);
    if (VELMStrCrypt(password.c_str(), cipher.text(), cipherSize) < 0) return false;
    // The cipher bytes with their terminator, up to the first 3-byte group that begins with a
    // zero byte.
    size_t length = 0;
    const size_t total = password.size() + 1;
    while (length < total && cipher.bytes[length] != 0)
        length = std::min(length + 3, total);
    SecretBytes text(static_cast<size_t>((length + 2) / 3 * 4 + 1));
    int textLength = static_cast<int>(text.bytes.size());
    if (!VELMEncodingBase64Encode(cipher.data(), static_cast<int>(length), text.text(),
                                  &textLength))
        return false;
    out->assign(text.text(), static_cast<size_t>(textLength));
    return true;
}

bool CipherTextToEncrypted(const std::string& stored, int outputSize, std::string* out,
                           const char** what)
{
    SecretBytes decoded(stored.size() + 1); // zeroed: a text terminator after any length
    int length = static_cast<int>(stored.size());
    if (!VELMEncodingBase64Decode(stored.c_str(), length, decoded.data(), &length)) {
        *what = "VELMEncodingBase64Decode";
        return false;
    }
    if (length > 0 && decoded.bytes[length - 1] == 0) --length;
    if (memchr(decoded.data(), 0, static_cast<size_t>(length)) != nullptr) {
        *what = "VELMStrCrypt"; // the password would be cut at that byte
        return false;
    }
    if (VELMBufCrypt(decoded.data(), length, decoded.data()) < 0) {
        *what = "VELMBufCrypt";
        return false;
    }
    decoded.bytes[length] = 0;
    SecretBytes encrypted(static_cast<size_t>(outputSize));
    if (!VLIBCryptSzEncrypt(decoded.text(), encrypted.text(), outputSize)) {
        *what = "VLIBCryptSzEncrypt";
        return false;
    }
    out->assign(encrypted.text());
    return true;
}
