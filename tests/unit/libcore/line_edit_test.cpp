// Line edits: matching under the flags, reading, replacing, deleting and inserting a line,
// reading all lines and loading key=value pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "test_support.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Names in the directory other than `keep`: stray temporary files of a rewrite.
std::vector<std::string> OtherEntries(const TempDir& dir, const std::string& keep)
{
    std::vector<std::string> names;
    // Entries come back in no fixed order; callers only test whether the result is empty, so the
    // order never matters.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != keep) names.push_back(entry.path().filename());
    return names;
}

} // namespace

// The table shows what each flag does. With 0x2 the pattern must open the line, so "pool server"
// fails. With 0x4 it must close the line; only a final "\n" is stripped first, so "\r\n" fails.
// With 0x400 the match ignores case by full Unicode rules, so "straße" matches "STRASSE". Comment
// lines fail under any flags. An empty pattern matches anything.
TEST(LineMatch, Flags)
{
    struct Case {
        const char* line;
        const char* pattern;
        int flags;
        int expected;
    } cases[] = {
        {"server 10.0.0.1\n", "server", 0x2, 1},
        {"#server 10.0.0.1\n", "server", 0x2, 0}, // comment
        {";server 10.0.0.1\n", "server", 0, 0},   // comment
        {" #server", "server", 0, 1},             // "#" counts in the first column only
        {"pool server", "server", 0x2, 0},
        {"pool server", "server", 0, 1},
        {"pool server\n", "server", 0x4, 1},   // before the newline
        {"pool server", "server", 0x4, 1},     // last line without newline
        {"pool server\r\n", "server", 0x4, 0}, // only the newline is stripped
        {"ab", "xab", 0x4, 0},                 // pattern longer than the line
        {"server", "SERVER", 0x2, 0},
        {"Server x", "SERVER", 0x402, 1},
        {"straße 1", "STRASSE", 0x400, 1}, // Unicode upper-casing, not byte folding
        {"Grüße aus Köln", "KÖLN", 0x404, 1},
        {"anything", "", 0, 1},
    };
    // On a failure the line, pattern and flags are streamed, so it is clear which row broke.
    for (const Case& c : cases)
        EXPECT_EQ(VLIBCFileLineMatch(c.line, c.pattern, c.flags), c.expected)
            << c.line << " / " << c.pattern << " / " << c.flags;
}

// Bad arguments give 0 here, the same as "no match", so only the recorded code
// VLIBC_ERR_INVALID_ARGUMENT tells the two apart.
TEST(LineMatch, BadArguments)
{
    EXPECT_EQ(VLIBCFileLineMatch(nullptr, "a", 0), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCFileLineMatch("a", nullptr, 0), 0);
    EXPECT_EQ(VLIBCFileLineMatch("a", "a", -1), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(GetLine, Cases)
{
    struct Case {
        const char* content;
        const char* pattern;
        int flags;
        // The size passed to VLIBCFileGetLine. It must stay at most 64, the length of the local
        // buffer.
        int size;
        // The result is the matched line's length without its newline, plus one. "server x" has 8
        // characters and gives 9, and the empty line "\n" gives 1. No match gives 0, and a buffer
        // that is too small gives -1.
        int result;
        const char* buffer; // nullptr: all zeros
        int code;           // recorded code when the result is 0 or -1
    } cases[] = {
        {"a=1\nserver x\nserver y\n", "server", 0x2, 64, 9, "server x", 0},
        {"a=1\nserver x\nserver y\n", "server", 0x3, 64, 9, "server y", 0},
        {"a\n#server q\npool z", " z", 0x4, 64, 7, "pool z", 0},
        {"a\nb\n", "server", 0, 64, 0, nullptr, VLIBC_ERR_NOT_FOUND},
        {"server x\n", "server", 0, 9, 9, "server x", 0}, // exactly the length plus one
        {"server x\n", "server", 0, 8, -1, nullptr, VLIBC_ERR_BUFFER_TOO_SMALL},
        // Last match: a long earlier line does not matter, a long last line does.
        {"server long line\nserver x\n", "server", 0x1, 9, 9, "server x", 0},
        {"server x\nserver long line\n", "server", 0x1, 9, -1, nullptr, VLIBC_ERR_BUFFER_TOO_SMALL},
        {"\n", "", 0, 4, 1, "", 0},
    };
    TempDir dir;
    std::string file = dir.file("conf");
    for (const Case& c : cases) {
        WriteFile(file, c.content);
        char buffer[64];
        // Filling with 'Z' makes any byte the call did not write stand out.
        memset(buffer, 'Z', sizeof buffer);
        // The code is cleared first, so a code left by an earlier row cannot pass the check for a
        // 0 or -1 result.
        VLIBCErrSetCode(0);
        int result = VLIBCFileGetLine(file.c_str(), c.pattern, buffer, c.size, c.flags);
        EXPECT_EQ(result, c.result) << c.content;
        if (c.buffer) {
            EXPECT_STREQ(buffer, c.buffer) << c.content;
        }
        // On -1 the first `size` bytes must all be zero: a failed call clears the buffer rather
        // than leaving a partial line.
        if (c.result == -1) { // the buffer holds only zeros
            EXPECT_EQ(std::string(buffer, c.size), std::string(c.size, '\0')) << c.content;
        }
        if (c.result <= 0) {
            EXPECT_EQ(VLIBCErrGet(), c.code) << c.content;
        }
    }
}

TEST(GetLine, Failures)
{
    TempDir dir;
    char buffer[16];
    EXPECT_EQ(VLIBCFileGetLine(dir.file("missing").c_str(), "a", buffer, 16, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    // The file is missing here, yet sizes 0 and -1 report VLIBC_ERR_INVALID_ARGUMENT, not
    // VLIBC_ERR_OPEN_FAILED, so arguments are checked before the open.
    for (int size : {0, -1}) {
        EXPECT_EQ(VLIBCFileGetLine(dir.file("missing").c_str(), "a", buffer, size, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(VLIBCFileGetLine(dir.file("missing").c_str(), "a", nullptr, 16, 0), -1);
    EXPECT_EQ(VLIBCFileGetLine(dir.file("missing").c_str(), "a", buffer, 16, -2), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

struct EditCase {
    std::optional<std::string> before; // nullopt: no file
    const char* pattern;
    const char* newLine;
    int flags;
    int result;
    // The whole file afterwards, byte for byte. An unchanged file must equal `before` exactly.
    std::string after;
    int code; // recorded code when the result is 0
};

TEST(SetLine, Cases)
{
    // Rows one and two share an input but expect different results, because the loop runs row one
    // twice (see `first`). "server a" goes on the first call and "server b" on the second, leaving
    // "x\n".
    const EditCase cases[] = {
        // Deleting removes exactly one line: the first match, or the last with 0x1.
        {"server a\nserver b\nx\n", "server", nullptr, 0x2, 1, "x\n", 0},
        {"server a\nserver b\nx\n", "server", nullptr, 0x2, 1, "server b\nx\n", 0},
        {"server a\nserver b\nx\n", "server", nullptr, 0x3, 1, "server a\nx\n", 0},
        {"server a\n#server c\nserver b\n", "server", "server z", 0x3, 1,
         "server a\n#server c\nserver z\n", 0},
        {"server a\n#server c\nserver b\n", "c", "server z", 0, 0,
         "server a\n#server c\nserver b\n", VLIBC_ERR_NOT_FOUND}, // the comment never matches
        {"a\nserver b", "server", "server z", 0, 1, "a\nserver z\n", 0},
        {"a\nlogfile /x\nb\n", "LOGFILE", nullptr, 0x402, 1, "a\nb\n", 0},
        // A missing file is created with the new line (empty without one).
        {std::nullopt, "server", "server z", 0, 1, "server z\n", 0},
        {std::nullopt, "server", nullptr, 0, 1, "", 0},
    };
    TempDir dir;
    std::string file = dir.file("ntp.conf");
    // `first` makes the first row run once unchecked before its checked call.
    bool first = true;
    for (const EditCase& c : cases) {
        // Unlinking first lets the nullopt rows start with no file. When the file is already
        // missing the failure is ignored.
        unlink(file.c_str());
        if (c.before) WriteFile(file, *c.before);
        // The first case is run twice over, to see "exactly one line" go.
        if (first) {
            ASSERT_EQ(VLIBCFileSetLine(file.c_str(), c.pattern, c.newLine, c.flags), 1);
            first = false;
        }
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileSetLine(file.c_str(), c.pattern, c.newLine, c.flags), c.result)
            << c.before.value_or("<none>");
        // A replaced last line without a newline comes back with one ("a\nserver b" becomes
        // "a\nserver z\n"). A missing file with a null new line is still created, empty.
        EXPECT_EQ(ReadFile(file), c.after) << c.before.value_or("<none>");
        if (c.result == 0) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
        // After every edit only the target remains: no temporary file of the rewrite is left
        // beside it.
        EXPECT_TRUE(OtherEntries(dir, "ntp.conf").empty());
    }
}

TEST(SetLine, KeepsModeAndRefusesDirectories)
{
    TempDir dir;
    std::string file = dir.file("crontab");
    WriteFile(file, "a\nb\n");
    // 0640 is not the umask default, so the check below shows that the rewrite copies the old
    // mode.
    chmod(file.c_str(), 0640);
    ASSERT_EQ(VLIBCFileSetLine(file.c_str(), "b", "c", 0), 1);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Passing a directory as the path fails at open, not later.
    EXPECT_EQ(VLIBCFileSetLine(dir.path().c_str(), "b", "c", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_EQ(VLIBCFileSetLine(nullptr, "b", "c", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(AddLine, Cases)
{
    // By default the new line goes before the match, and with 0x200 after it. 0x1 picks the last
    // match instead of the first. Appending after a last line with no newline first adds that
    // newline, so "c" never becomes "cnew".
    const EditCase cases[] = {
        {"a\nb\nc\n", "b", "new", 0, 1, "a\nnew\nb\nc\n", 0},
        {"a\nb\nc\n", "b", "new", 0x200, 1, "a\nb\nnew\nc\n", 0},
        {"a\nb\nc\n", "c", "new", 0x200, 1, "a\nb\nc\nnew\n", 0}, // after the last line
        {"a\nb\nc", "c", "new", 0x200, 1, "a\nb\nc\nnew\n", 0},   // never glued onto it
        {"x1\nb\nx2\n", "x", "new", 0x1, 1, "x1\nb\nnew\nx2\n", 0},
        {"x1\nb\nx2\n", "x", "new", 0x201, 1, "x1\nb\nx2\nnew\n", 0},
        {"a\n#b\n", "b", "new", 0, 0, "a\n#b\n", VLIBC_ERR_NOT_FOUND},
        // Without a pattern: the first line, or with 0x200 the last.
        {"a\nb\n", nullptr, "new", 0, 1, "new\na\nb\n", 0},
        {"a\nb\n", nullptr, "new", 0x200, 1, "a\nb\nnew\n", 0},
        {"a\nb", nullptr, "new", 0x200, 1, "a\nb\nnew\n", 0},
        {"", nullptr, "new", 0, 1, "new\n", 0},
        {"", nullptr, "new", 0x200, 1, "new\n", 0},
        // A missing file is created with just the new line.
        {std::nullopt, "b", "new", 0, 1, "new\n", 0},
        {std::nullopt, nullptr, "new", 0x200, 1, "new\n", 0},
    };
    TempDir dir;
    std::string file = dir.file("list");
    for (const EditCase& c : cases) {
        unlink(file.c_str());
        if (c.before) WriteFile(file, *c.before);
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileAddLine(file.c_str(), c.pattern, c.newLine, c.flags), c.result)
            << c.before.value_or("<none>") << " / " << c.flags;
        EXPECT_EQ(ReadFile(file), c.after) << c.before.value_or("<none>") << " / " << c.flags;
        if (c.result == 0) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
        EXPECT_TRUE(OtherEntries(dir, "list").empty());
    }
}

TEST(AddLine, BadArguments)
{
    TempDir dir;
    // A null new line is rejected even though the file "f" does not exist, so argument checks come
    // first.
    EXPECT_EQ(VLIBCFileAddLine(dir.file("f").c_str(), "a", nullptr, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCFileAddLine(dir.file("f").c_str(), "a", "x", -1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCFileAddLine(dir.path().c_str(), "a", "x", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    // Appending with no pattern (0x200) still opens the path, so a directory fails with
    // VLIBC_ERR_OPEN_FAILED as well.
    EXPECT_EQ(VLIBCFileAddLine(dir.path().c_str(), nullptr, "x", 0x200), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
}

TEST(ReadLines, PiecesOfAtMost1023Characters)
{
    TempDir dir;
    std::string file = dir.file("lines");
    std::string longLine(2000, 'x'), exact(1023, 'y');
    // The 2000-character line splits into 1023 characters, then the remaining 977 with the
    // newline. The 1023-character line exactly fills a piece, so its newline becomes a piece of
    // its own, "\n". "last" has no newline and stays as it is.
    WriteFile(file, "a\n" + longLine + "\n" + exact + "\nlast");
    PSZLIST list = VLIBCSzListAlloc(0);
    // Success is reported as 0, not as the number of items added to the list.
    ASSERT_EQ(VLIBCFileReadLines(file.c_str(), &list), 0);
    std::vector<std::string> items;
    for (int i = 0; i < list->count; ++i)
        items.push_back(VLIBCSzListGet(list, i));
    VLIBCSzListFree(list);
    std::vector<std::string> expected = {
        "a\n", std::string(1023, 'x'), std::string(977, 'x') + "\n", exact, "\n", "last"};
    EXPECT_EQ(items, expected);
}

TEST(ReadLines, Failures)
{
    TempDir dir;
    PSZLIST list = VLIBCSzListAlloc(0);
    EXPECT_EQ(VLIBCFileReadLines(dir.file("missing").c_str(), &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_EQ(VLIBCFileReadLines(nullptr, &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    // Reading a directory fails on the first read.
    EXPECT_EQ(VLIBCFileReadLines(dir.path().c_str(), &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_READ_FAILED);
    VLIBCSzListFree(list);
}

TEST(GetPair, LoadsKeyValueLines)
{
    TempDir dir;
    std::string file = dir.file("pairs");
    // Lines cover first-column comments ("#", ";"), blanks and quotes around key and value, a line
    // without "=", an empty value, a second "=" kept in the value, a "#" not in the first column,
    // and a repeated key.
    WriteFile(file, "# comment=1\n;x=2\n k = \"v w\" \n=nokey\nnoequals\nempty=\n"
                    "a=b=c\n  #hash=3\nk=later\n");
    PSZHASH hash = VLIBCSzHashAlloc(0);
    ASSERT_EQ(VLIBCFileGetPair(file.c_str(), &hash), 4);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "k"), "later"); // a later line wins
    // "empty=" loads as an empty string, whereas VLIBCFileGetKeyValue treats "key=" as not found.
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "empty"), "");
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "a"), "b=c");
    // Only a marker in the first column makes a comment, so the indented "#hash" line loads with
    // the "#" kept in its key.
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "#hash"), "3"); // not in the first column
    EXPECT_EQ(VLIBCSzHashGetValue(hash, "noequals"), nullptr);
    // A missing file gives -1 with VLIBC_ERR_OPEN_FAILED, and the hash from the first load is
    // still freed afterwards.
    EXPECT_EQ(VLIBCFileGetPair(dir.file("missing").c_str(), &hash), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    VLIBCSzHashFree(hash);
}
