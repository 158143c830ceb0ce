// crypt_driver: the stored password forms for system tests, which check what the
// configuration upgrade wrote without a cipher of their own.
//   crypt_driver encrypt PASSWORD       the encrypted form
//   crypt_driver intermediate PASSWORD  the intermediate form older firmware wrote
//   crypt_driver decrypt TEXT           the password behind either cipher form
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "configupdate/credential_forms.h"
#include "velmsdk.h"
#include "vlibc.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: crypt_driver encrypt|intermediate|decrypt VALUE\n");
        return 2;
    }
    const std::string mode = argv[1], value = argv[2];
    std::string out;
    if (mode == "encrypt") {
        std::vector<char> text(value.size() / 3 * 4 + 8);
        if (!VLIBCryptSzEncrypt(value.c_str(), text.data(), static_cast<int>(text.size())))
            return 1;
        out = text.data();
    } else if (mode == "intermediate") {
        if (!PasswordToIntermediate(value, static_cast<int>(value.size()) + 1, &out)) return 1;
    } else if (mode == "decrypt") {
        std::vector<unsigned char> bytes(value.size() + 1, 0);
        int length = static_cast<int>(value.size());
        if (!VELMEncodingBase64Decode(value.c_str(), length, bytes.data(), &length)) return 1;
        if (length > 0 && bytes[length - 1] == 0) --length;
        VELMBufCrypt(bytes.data(), length, bytes.data());
        out.assign(reinterpret_cast<char*>(bytes.data()), static_cast<size_t>(length));
    } else {
        return 2;
    }
    fputs(out.c_str(), stdout);
    return 0;
}
