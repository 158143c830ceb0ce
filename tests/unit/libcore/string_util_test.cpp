// String functions: trimming, splitting into lists, formatting, growing buffers,
// replacement, case mapping and the colon escape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/number_text.h"
#include "test_support.h"
#include "vlibc.h"

namespace {

// Copies the list's entries in index order, reading the count field directly.
std::vector<std::string> Items(PSZLIST list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list->count; ++i)
        items.push_back(VLIBCSzListGet(list, i));
    return items;
}

} // namespace

TEST(StrTrimSpace, InPlaceAndIntoADestination)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  value \t\r\n", "value"},
        {"\" quoted value \"", " quoted value "},
        {"\"\"\"ab\"\"\"", "\"\"ab\"\""}, // one pair only
        {" \" ", "\""},                   // a lone quote stays
        {"", ""},
        {" \t ", ""},
    };
    // Each case runs three ways: in place with a null destination, with the destination equal to
    // the source, and into a separate buffer. The return value is the result's length.
    for (const Case& c : cases) {
        std::string inPlace = c.in;
        EXPECT_EQ(VLIBCStrTrimSpace(inPlace.data(), nullptr), static_cast<int>(strlen(c.out)));
        EXPECT_STREQ(inPlace.c_str(), c.out);
        std::string same = c.in;
        VLIBCStrTrimSpace(same.data(), same.data());
        EXPECT_STREQ(same.c_str(), c.out);
        char dest[64];
        // The source is a temporary copy, so the literal c.in is never written.
        EXPECT_EQ(VLIBCStrTrimSpace(const_cast<char*>(std::string(c.in).c_str()), dest),
                  static_cast<int>(strlen(c.out)));
        EXPECT_STREQ(dest, c.out);
    }
    // A destination that overlaps the source but is not the same pointer is refused, and the text
    // is left as it was.
    char overlap[] = "  abc  ";
    EXPECT_EQ(VLIBCStrTrimSpace(overlap, overlap + 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(overlap, "  abc  "); // untouched
}

TEST(StrSepNonEmpty, SkipsEmptyTokens)
{
    // Each character of ", " separates tokens. Empty tokens between adjacent separators are
    // skipped, and the cursor advances past each token returned.
    char text[] = ",,a,,b c,";
    char* cursor = text;
    std::vector<std::string> tokens;
    while (char* token = VLIBCStrSepNonEmpty(&cursor, ", "))
        tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(VLIBCStrSepNonEmpty(&cursor, ","), nullptr); // cursor at the end
    // A null cursor pointer gives nullptr.
    EXPECT_EQ(VLIBCStrSepNonEmpty(nullptr, ","), nullptr);
}

TEST(StrTokAndSep, SplitIntoLists)
{
    struct Case {
        const char* in;
        const char* delims;
        std::vector<std::string> tok; // non-empty tokens
        std::vector<std::string> sep; // every token
    } cases[] = {
        {"a,b,,c", ",", {"a", "b", "c"}, {"a", "b", "", "c"}},
        {",a;b,", ",;", {"a", "b"}, {"", "a", "b", ""}},
        {"", ",", {}, {""}},
        {"abc", ",", {"abc"}, {"abc"}},
    };
    for (const Case& c : cases) {
        PSZLIST list = VLIBCSzListAlloc(0);
        // VLIBCStrTok returns the count of non-empty tokens and VLIBCStrSep the count of all
        // tokens; an empty input gives one empty token with VLIBCStrSep.
        EXPECT_EQ(VLIBCStrTok(c.in, c.delims, &list), static_cast<int>(c.tok.size())) << c.in;
        EXPECT_EQ(Items(list), c.tok) << c.in;
        // Clearing empties the list so VLIBCStrSep starts from zero entries.
        VLIBCSzListClear(list);
        EXPECT_EQ(VLIBCStrSep(c.in, c.delims, &list), static_cast<int>(c.sep.size())) << c.in;
        EXPECT_EQ(Items(list), c.sep) << c.in;
        VLIBCSzListFree(list);
    }
    PSZLIST list = VLIBCSzListAlloc(0);
    EXPECT_EQ(VLIBCStrTok(nullptr, ",", &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    VLIBCSzListFree(list);
}

TEST(StrSepPair, SplitsAtTheFirstEquals)
{
    PSZLIST list = VLIBCSzListAlloc(0);
    // Each successful call appends two entries: the trimmed key and the value with its quotes
    // removed. Only the first "=" splits.
    EXPECT_EQ(VLIBCStrSepPair(" key = \"a=b\" ", &list), 0);
    EXPECT_EQ(VLIBCStrSepPair("empty=", &list), 0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"key", "a=b", "empty", ""}));
    for (const char* bad : {"=value", "  = value", "novalue"}) {
        // The code is reset so each check proves this call set it.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCStrSepPair(bad, &list), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    }
    // Still four entries: rejected input appends nothing.
    EXPECT_EQ(list->count, 4);
    VLIBCSzListFree(list);
}

TEST(StrGet, ShortAndLongResults)
{
    // The result is allocated and must be released with VLIBCStrFree.
    char* s = VLIBCStrGet("%s/%s/%d", "vol", "share", 7);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "vol/share/7");
    VLIBCStrFree(s);
    std::string longText(300, 'x');
    // Lengths just below, at and above 256 all come back whole.
    for (size_t n : {255u, 256u, 300u}) {
        s = VLIBCStrGet("%.*s", static_cast<int>(n), longText.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s), longText.substr(0, n));
        VLIBCStrFree(s);
    }
    // A null pointer is accepted by VLIBCStrFree.
    VLIBCStrFree(nullptr);
}

TEST(StrCat, GrowsTheBuffer)
{
    char* buffer = nullptr;
    // A null buffer of size 0 is allocated on the first call.
    int size = 0;
    ASSERT_EQ(VLIBCStrCat(&buffer, &size, "abc"), 0);
    // Short text gets 1024 bytes.
    EXPECT_EQ(size, 1024);
    EXPECT_STREQ(buffer, "abc");
    std::string k1020(1020, 'k');
    // 3 + 1020 = 1023 characters plus the terminator fill 1024 bytes exactly.
    ASSERT_EQ(VLIBCStrCat(&buffer, &size, k1020.c_str()), 0); // 1023 characters fit exactly
    EXPECT_EQ(size, 1024);
    ASSERT_EQ(VLIBCStrCat(&buffer, &size, "k"), 0); // one more does not
    // 1024 characters plus the terminator need 1025 bytes, so the size doubles to 2048.
    EXPECT_EQ(size, 2048);
    std::string big(3000, 'b');
    ASSERT_EQ(VLIBCStrCat(&buffer, &size, big.c_str()), 0);
    // 4024 characters need 4025 bytes, more than double is enough for. The new size is the old
    // 2048 plus the string's 3000 characters plus one.
    EXPECT_EQ(size, 2048 + 3001);
    EXPECT_EQ(std::string(buffer), "abc" + k1020 + "k" + big);
    free(buffer);

    buffer = nullptr;
    size = 0;
    ASSERT_EQ(VLIBCStrCat(&buffer, &size, big.c_str()), 0);
    EXPECT_EQ(size, 3001); // a first long string gets its own length plus one
    free(buffer);
    // A null buffer pointer is refused.
    EXPECT_EQ(VLIBCStrCat(nullptr, &size, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(StrReplace, FirstOccurrence)
{
    // size counts the terminator: "alongc" needs 6 + 1 = 7 bytes, so 6 fails. Only the first match
    // is replaced.
    struct Case {
        const char* in;
        const char* find;
        const char* repl;
        int size;
        int result;
        const char* out; // nullptr: unchanged buffer
        int code;
    } cases[] = {
        {"a-b-c", "-", "+", 64, 1, "a+b-c", 0},
        {"logfile /var/log", "/var", "/tmp/x", 64, 1, "logfile /tmp/x/log", 0},
        {"abc", "x", "y", 64, 0, "abc", 0},
        {"abc", "b", "long", 7, 1, "alongc", 0}, // exactly fits
        {"abc", "b", "long", 6, -1, nullptr, VLIBC_ERR_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        // The sentinel shows whether a failing call wrote to the destination.
        char dest[64] = "untouched";
        char src[64];
        strcpy(src, c.in);
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCStrReplace(src, c.find, c.repl, dest, c.size), c.result) << c.in;
        EXPECT_STREQ(dest, c.out ? c.out : "untouched") << c.in;
        EXPECT_STREQ(src, c.in); // the source stays with a destination
        if (c.result == -1) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
        // With a null destination the replacement is done in src itself, bounded by sizeof src.
        if (c.result >= 0) { // in place
            EXPECT_EQ(VLIBCStrReplace(src, c.find, c.repl, nullptr, sizeof src), c.result);
            EXPECT_STREQ(src, c.out);
        }
    }
}

TEST(StrCaseLower, CLocaleBytes)
{
    char text[] = "MixED Ä 123";
    char dest[32];
    // Only ASCII letters are lowered. The return is the length, 11 bytes here since Ä takes two.
    EXPECT_EQ(VLIBCStrCaseLower(text, dest, sizeof dest), static_cast<int>(strlen(text)));
    EXPECT_STREQ(dest, "mixed Ä 123"); // bytes above ASCII stay
    // A null destination lowers the source in place.
    EXPECT_EQ(VLIBCStrCaseLower(text, nullptr, 0), static_cast<int>(strlen(text)));
    EXPECT_STREQ(text, "mixed Ä 123");
    char small[4];
    // 4 bytes cannot hold the text, so the call fails with VLIBC_ERR_BUFFER_TOO_SMALL.
    EXPECT_EQ(VLIBCStrCaseLower(text, small, sizeof small), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
}

TEST(StrDecodeColon, Escapes)
{
    // ";," decodes to ":" and ";;" to ";". Any other character after ";", or ";" at the end, ends
    // the output. size counts the terminator, so "plain" needs 6.
    struct Case {
        const char* in;
        int size;
        int result;
        const char* out;
    } cases[] = {
        {"fe80;,;,1", 32, 7, "fe80::1"},
        {"a;;b", 32, 3, "a;b"},
        {"a;xb", 32, 1, "a"}, // stops at another character after ";"
        {"a;", 32, 1, "a"},
        {"plain", 6, 5, "plain"},
        {"plain", 5, -1, nullptr},   // no room for the terminator
        {"a;,b;,c", 5, -1, nullptr}, // smaller than the string's length
        {"a;,b;,c", 7, 5, "a:b:c"},
    };
    for (const Case& c : cases) {
        char dest[32] = "untouched";
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCStrDecodeColon(c.in, dest, c.size), c.result) << c.in;
        if (c.out) {
            EXPECT_STREQ(dest, c.out) << c.in;
        } else {
            EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL) << c.in;
        }
    }
}

TEST(UnicodeUTF8StrUpper, UnicodeCaseMapping)
{
    char dest[64];
    // ß uppercases to SS, so the output is longer than the input.
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("straße Köln", dest, sizeof dest),
              static_cast<int>(strlen("STRASSE KÖLN")));
    EXPECT_STREQ(dest, "STRASSE KÖLN");
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("straße", dest, 7), -1); // "STRASSE" needs 8
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
    // An invalid UTF-8 byte fails with VLIBC_ERR_CONVERSION instead of passing through.
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("bad \xff utf8", dest, sizeof dest), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_CONVERSION);
}

// Numbers from files: one answer on 32- and 64-bit targets, 0 for anything beyond 32 bits.
TEST(NumberText, ThirtyTwoBitsOnEveryTarget)
{
    using velm::base::TextToInt32;
    using velm::base::TextToUint32;
    // Leading spaces are skipped and trailing text is ignored. Text without digits gives 0.
    EXPECT_EQ(TextToInt32(" 3134"), 3134);
    EXPECT_EQ(TextToInt32("-7x"), -7);
    EXPECT_EQ(TextToInt32("abc"), 0);
    EXPECT_EQ(TextToInt32("2147483647"), 2147483647);
    EXPECT_EQ(TextToInt32("-2147483648"), INT32_MIN);
    // Out-of-range values give 0; they are not clamped to the limit.
    EXPECT_EQ(TextToInt32("2147483648"), 0);
    EXPECT_EQ(TextToInt32("4294967297"), 0);
    EXPECT_EQ(TextToInt32("99999999999999999999999"), 0);
    // The second argument is the base. Nine hex digits exceed 32 bits and give 0.
    EXPECT_EQ(TextToUint32("ffffffff", 16), 0xFFFFFFFFu);
    EXPECT_EQ(TextToUint32("83", 16), 0x83u);
    EXPECT_EQ(TextToUint32("100000000", 16), 0u);
}
