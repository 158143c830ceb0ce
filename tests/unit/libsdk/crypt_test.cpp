// The byte cipher of stored passwords and the encrypted text form built on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velmsdk.h"
#include "vlibc.h"

TEST(ByteCipher, IsItsOwnInverseAndKeepsTextText)
{
    // Every byte value at every position of a key cycle and beyond.
    std::vector<unsigned char> input;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            input.push_back(static_cast<unsigned char>(b));
    std::vector<unsigned char> once(input.size()), twice(input.size());
    ASSERT_EQ(VELMBufCrypt(input.data(), static_cast<int>(input.size()), once.data()), 0);
    ASSERT_EQ(VELMBufCrypt(once.data(), static_cast<int>(once.size()), twice.data()), 0);
    EXPECT_EQ(twice, input);
    int changed = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(once[i] == 0, input[i] == 0) << i; // zero only from zero
        changed += once[i] != input[i];
    }
    EXPECT_GT(changed, static_cast<int>(input.size()) * 9 / 10);

    // In place, and the text wrapper with its output size.
    char text[] = "pass word";
    char out[16];
    EXPECT_EQ(VELMStrCrypt(text, out, 10), 9);
    EXPECT_EQ(VELMStrCrypt(out, out, sizeof out), 9);
    EXPECT_STREQ(out, "pass word");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMStrCrypt(text, out, 9), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(VELMStrCrypt(nullptr, out, 9), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VELMBufCrypt(nullptr, 3, reinterpret_cast<unsigned char*>(out)), -1);
}

// The encrypted form: Base64 of exactly the cipher bytes; the output size must hold
// ((length + 2) / 3) * 4 + 1 bytes. Checked with base64 -d as an outside reader.
TEST(CryptSzEncrypt, FormAndOutputSize)
{
    for (const std::string password : {"", "a", "ab", "abc", "abcd", "p@ss \"w0rd\""}) {
        const int needed = static_cast<int>((password.size() + 2) / 3 * 4 + 1);
        std::vector<char> out(needed);
        ASSERT_EQ(VLIBCryptSzEncrypt(password.c_str(), out.data(), needed), out.data()) << password;
        EXPECT_EQ(strlen(out.data()), static_cast<size_t>(needed - 1));
        FILE* pipe =
            popen(("printf %s '" + std::string(out.data()) + "' | base64 -d").c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string bytes;
        int c;
        while ((c = fgetc(pipe)) != EOF)
            bytes.push_back(static_cast<char>(c));
        EXPECT_EQ(pclose(pipe), 0);
        ASSERT_EQ(bytes.size(), password.size()) << password;
        VELMBufCrypt(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                     reinterpret_cast<unsigned char*>(bytes.data()));
        EXPECT_EQ(bytes, password);

        if (needed > 1) {
            VLIBCErrSetCode(0);
            EXPECT_EQ(VLIBCryptSzEncrypt(password.c_str(), out.data(), needed - 1), nullptr);
            EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL) << password;
        }
    }
    char out[8];
    EXPECT_EQ(VLIBCryptSzEncrypt(nullptr, out, sizeof out), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}
