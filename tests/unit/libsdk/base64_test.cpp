// Base64 encoding and decoding: RFC 4648 vectors, padding rules, bounded output.
#include <gtest/gtest.h>

#include <string>

#include "velm_encoding.h"
#include "vlibc.h"

namespace {

// len goes in as the capacity and comes out as the written length. out holds 256 bytes, so
// capacity must not exceed that.
std::string Encode(const std::string& in, int capacity = 256)
{
    char out[256];
    int len = capacity;
    if (!VELMEncodingBase64Encode(reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()), out, &len))
        return "<fail>";
    // The length reported equals strlen, so the text is terminated.
    EXPECT_EQ(len, static_cast<int>(strlen(out)));
    return out;
}

// The output is binary, so the string is built from len, not from a terminator.
std::string Decode(const std::string& in, int capacity = 256)
{
    unsigned char out[256];
    int len = capacity;
    if (!VELMEncodingBase64Decode(in.data(), static_cast<int>(in.size()), out, &len))
        return "<fail>";
    return std::string(reinterpret_cast<char*>(out), len);
}

} // namespace

TEST(Base64, RfcVectorsBothWays)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("a\0b\n", 4), "YQBiCg=="},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(Encode(plain), coded) << plain;
        EXPECT_EQ(Decode(coded), plain) << coded;
    }
    // Newlines and CR LF between groups are skipped.
    EXPECT_EQ(Decode("Zm9v\nYmFy\r\n"), "foobar"); // wrapped lines
}

TEST(Base64, MalformedTextFails)
{
    // Rejected: length not a multiple of 4, wrong padding, data after padding, a character outside
    // the alphabet, and padding alone.
    for (const char* bad : {"Zm9", "Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zg=a", "===="}) {
        EXPECT_EQ(Decode(bad), "<fail>") << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT) << bad;
    }
}

TEST(Base64, OutputIsBounded)
{
    // Encode capacity counts the terminator: 8 characters need 9.
    EXPECT_EQ(Encode("foobar", 9), "Zm9vYmFy"); // 8 characters and the terminator
    EXPECT_EQ(Encode("foobar", 8), "<fail>");
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
    // Decode writes no terminator, so 6 bytes are enough for six.
    EXPECT_EQ(Decode("Zm9vYmFy", 6), "foobar");
    EXPECT_EQ(Decode("Zm9vYmFy", 5), "<fail>");
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
}
