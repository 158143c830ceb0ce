// Key/value files: the line rules, the reader, the writers and the settings functions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <algorithm>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <filesystem>
#include <random>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "private_root.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace kv = velm::base::kv;

namespace {

struct LineCase {
    const char* line;
    bool comment;
    const char* key;
    const char* value; // nullptr: no value
};

TEST(KvLine, ParseLineRules)
{
    const LineCase cases[] = {
        {"key=value\n", false, "key", "value"},
        {"key=\n", false, "key", nullptr}, // nothing after "=": absent
        {"key=   \n", false, "key", ""},   // only white space: empty value
        {"key=\"\"", false, "key", ""},    // two quotes: empty value
        {" key = \"a b\" \r\n", false, "key", "a b"},
        {"key=\"a\"b\"", false, "key", "a\"b"}, // one pair removed only
        {"key=a=b", false, "key", "a=b"},       // split at the first "="
        {"==key=v", false, "key", "v"},         // leading "=" skipped
        {"key", false, "key", nullptr},         // no "=": all key
        {"\"key\"=v", false, "key", "v"},
        {"key=\"\\t\"", false, "key", "\\t"}, // nothing unescaped
        {"#key=v", true, nullptr, nullptr},
        {";key=v", true, nullptr, nullptr},
        {"  #key=v", false, "#key", "v"}, // marker not in the first column
        {"\tkey\t=\tv\t", false, "key", "v"},
        {"key=\"", false, "key", "\""}, // one quote is not a pair
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto pair = kv::ParseLine(c.line);
        ASSERT_EQ(!pair, c.comment);
        if (c.comment) {
            EXPECT_FALSE(kv::KeyOf(c.line));
            continue;
        }
        EXPECT_EQ(pair->key, c.key);
        EXPECT_EQ(kv::KeyOf(c.line), c.key);
        ASSERT_EQ(pair->value.has_value(), c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(*pair->value, c.value);
        }
    }
}

TEST(KvLine, TrimmedKeyAndSectionEntries)
{
    EXPECT_FALSE(kv::KeyOfTrimmed("  #k=v\n"));
    EXPECT_FALSE(kv::KeyOfTrimmed("   \n"));
    EXPECT_EQ(kv::KeyOfTrimmed("  word \n"), "word");
    EXPECT_EQ(kv::KeyOfTrimmed(" k = v"), "k");
    // Section entries: split at the very first "=", no comment rule.
    auto e = kv::SplitEntry("#k=v\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, "#k");
    EXPECT_FALSE(kv::SplitEntry("=v"));
    EXPECT_FALSE(kv::SplitEntry("novalue"));
    EXPECT_EQ(*kv::SplitEntry("\tk = \"v w\"\n")->value, "v w");
}

TEST(LineReader, LongLinesChunkEdgesAndLastLineWithoutNewline)
{
    TempDir dir;
    std::string big(200000, 'x');
    std::string content = "a=1\n" + big + "\n";
    // Put a key line across the reader's 64 KiB chunk edge.
    content += std::string(65536 - content.size() % 65536 - 3, 'y') + "\nkey=edge\nlast=1";
    WriteFile(dir.file("f"), content);
    int fd = open(dir.file("f").c_str(), O_RDONLY);
    velm::base::LineReader reader(fd);
    std::string_view line;
    std::vector<std::string> lines;
    while (reader.next(line))
        lines.emplace_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].size(), big.size() + 1);
    EXPECT_EQ(lines[3], "key=edge\n");
    EXPECT_EQ(lines[4], "last=1");
    EXPECT_FALSE(reader.lastEndedWithNewline());

    lseek(fd, 0, SEEK_SET);
    reader.reset(fd);
    ASSERT_TRUE(reader.nextContaining("key=", line));
    EXPECT_EQ(line, "key=edge\n");
    ASSERT_TRUE(reader.nextContaining("last", line));
    EXPECT_EQ(line, "last=1");
    EXPECT_FALSE(reader.nextContaining("key", line));

    // Stretches: together the whole file, byte for byte; the key's line alone as candidate.
    lseek(fd, 0, SEEK_SET);
    reader.reset(fd);
    std::string whole;
    std::vector<std::string> candidates;
    bool candidate = false;
    while (reader.nextStretch("key", line, candidate, kv::KeyMayStandAt)) {
        whole += line;
        if (candidate) candidates.emplace_back(line);
    }
    EXPECT_EQ(whole, content);
    EXPECT_EQ(candidates, std::vector<std::string>{"key=edge\n"});
    close(fd);

    char value[16];
    EXPECT_EQ(VLIBCFileGetKeyValue(dir.file("f").c_str(), "key", value, sizeof value, 0), 5);
    EXPECT_STREQ(value, "edge");
}

// Where hits of the key come densely the reader looks at line starts only, sixteen at a
// time; it must hand out the same stretches and candidates as judging every hit. Random
// lines of key fragments, leads and follows put candidates at every offset of a round and
// across the reader's chunk edge; some files end without a newline, on the key itself.
TEST(LineReader, LineStartSearchAgreesWithJudgingEveryHit)
{
    const char* pieces[] = {"key", "ke", "k",  "y", "ey", "=", " ",
                            "\t",  "\r", "\"", "x", "\n", "\n"};
    std::mt19937 random(7);
    TempDir dir;
    for (const char* key : {"key", "k", "keyke"}) {
        for (int file = 0; file < 6; ++file) {
            SCOPED_TRACE(std::string(key) + " file " + std::to_string(file));
            std::string content;
            while (content.size() < (file % 2 ? 150000u : 3000u))
                content += pieces[random() % std::size(pieces)];
            if (file % 3 == 2) content += std::string("\n") + key;
            WriteFile(dir.file("f"), content);
            auto stretches = [&](velm::base::LineReader::HitFilter filter) {
                int fd = open(dir.file("f").c_str(), O_RDONLY);
                velm::base::LineReader reader(fd);
                std::vector<std::pair<std::string, bool>> out;
                std::string_view bytes;
                bool candidate = false;
                while (reader.nextStretch(key, bytes, candidate, filter))
                    out.emplace_back(bytes, candidate);
                close(fd);
                return out;
            };
            const auto byLine = stretches(kv::kKeyHits);
            const auto byHit = stretches(kv::KeyMayStandAt);
            std::string whole;
            size_t candidates = 0;
            for (const auto& [bytes, candidate] : byLine) {
                whole += bytes;
                candidates += candidate;
            }
            EXPECT_EQ(whole, content);
            EXPECT_GT(candidates, 0u);
            EXPECT_TRUE(byLine == byHit);
        }
    }
}

struct GetCase {
    const char* content;
    const char* key;
    int flags;
    int result;
    const char* value;
    int code; // when result <= 0
};

TEST(FileGetKeyValue, Table)
{
    const GetCase cases[] = {
        {"key=\n", "key", 0, 0, nullptr, VLIBC_ERR_NOT_FOUND},
        {"key=  \n", "key", 0, 1, "", 0},
        {"key=\"\"\n", "key", 0, 1, "", 0},
        {"key = \"a b\"\n", "key", 0, 4, "a b", 0},
        {"key=\"a\"b\"\n", "key", 0, 4, "a\"b", 0},
        {"  #key=v\n", "#key", 0, 2, "v", 0},
        {"#key=v\n", "key", 0, 0, nullptr, VLIBC_ERR_NOT_FOUND},
        {"key=first\nkey=last\n", "key", 0, 6, "first", 0},
        {"key=first\nkey=last\n", "key", 1, 5, "last", 0},
        {"key=\nkey=v\n", "key", 0, 0, nullptr, VLIBC_ERR_NOT_FOUND}, // the first line decides
        {"key=v\nkey=\n", "key", 1, 2, "v", 0},                       // last line with a value
        {"a=1\nkey=v", "key", 0, 2, "v", 0},
        {"Key=v\n", "key", 0, 0, nullptr, VLIBC_ERR_NOT_FOUND}, // case-sensitive
        {"keyx=1\nxkey=2\nkey=3\n", "key", 0, 2, "3", 0},
        {"", "key", 0, 0, nullptr, VLIBC_ERR_NOT_FOUND},
        // The key's text elsewhere on a line first; then the key behind "=", blanks, a quote.
        {"x=key\nx key=1\n== \t\"key\" = v\n", "key", 0, 2, "v", 0},
        {"\"\"a\"=v\n", "\"a", 0, 2, "v", 0}, // a key that starts with a quote
    };
    TempDir dir;
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(dir.file("f"), c.content);
        char buffer[64] = "untouched";
        VLIBCErrSetCode(0);
        EXPECT_EQ(
            VLIBCFileGetKeyValue(dir.file("f").c_str(), c.key, buffer, sizeof buffer, c.flags),
            c.result);
        if (c.value)
            EXPECT_STREQ(buffer, c.value);
        else
            EXPECT_EQ(VLIBCErrGet(), c.code);
    }
}

TEST(FileGetKeyValue, BufferSizesAndErrors)
{
    TempDir dir;
    std::string f = dir.file("f");
    WriteFile(f, "key=hello\n");
    char buffer[16];
    EXPECT_EQ(VLIBCFileGetKeyValue(f.c_str(), "key", nullptr, 0, 0), 6); // size query
    EXPECT_EQ(VLIBCFileGetKeyValue(f.c_str(), "key", buffer, 6, 0), 6);
    EXPECT_STREQ(buffer, "hello");
    strcpy(buffer, "same");
    EXPECT_EQ(VLIBCFileGetKeyValue(f.c_str(), "key", buffer, 5, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "same");

    EXPECT_EQ(VLIBCFileGetKeyValue(dir.file("missing").c_str(), "key", buffer, 16, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_STREQ(VLIBCErrGetFile(), "file_get_key_value.cpp");
    EXPECT_GT(VLIBCErrGetLine(), 0);

    EXPECT_EQ(VLIBCFileGetKeyValue(nullptr, "key", buffer, 16, 0), -1);
    EXPECT_EQ(VLIBCFileGetKeyValue(f.c_str(), nullptr, buffer, 16, 0), -1);
    EXPECT_EQ(VLIBCFileGetKeyValue(f.c_str(), "key", buffer, 16, -1), -1);
    EXPECT_EQ(VLIBCFileGetKeyValue(f.c_str(), "key", nullptr, 4, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

struct SetCase {
    const char* before;
    const char* key;
    const char* value;
    const char* format;
    const char* after;
};

TEST(FileSetKeyValue, Table)
{
    const SetCase cases[] = {
        {"a=1\nkey=old\nb=2\nkey=dup\n", "key", "new", nullptr, "a=1\nkey=new\nb=2\n"},
        {"a=1\n", "key", "v", nullptr, "a=1\nkey=v\n"},
        {"a=1", "key", "v", nullptr, "a=1\nkey=v\n"}, // last line without "\n"
        {"", "key", "v", nullptr, "key=v\n"},
        {"#key=c\nkey=1", "key", "v w", "%s=\"%s\"\n", "#key=c\nkey=\"v w\"\n"},
        {"a=1\nkey=2\nlast", "key", "v", nullptr,
         "a=1\nkey=v\nlast"}, // untouched lines byte for byte
        {"x=key\n\t\"key\" = 1\nx key=2\n=key\n", "key", "v", nullptr, "x=key\nkey=v\nx key=2\n"},
    };
    TempDir dir;
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.before);
        WriteFile(dir.file("f"), c.before);
        EXPECT_EQ(VLIBCFileSetKeyValue(dir.file("f").c_str(), c.key, c.value, c.format), 1);
        EXPECT_EQ(ReadFile(dir.file("f")), c.after);
    }
}

// A set that would give the same bytes (the key once, on exactly the line the format gives)
// leaves the file alone: no new inode, no new mtime. Any other difference rewrites it.
TEST(FileSetKeyValue, SameLineIsNotRewritten)
{
    struct Case {
        const char* before;
        const char* format;
        bool rewritten;
    };
    const Case cases[] = {
        {"a=1\nkey=v\nb=2\n", nullptr, false}, {"a=1\nkey=\"v\"\n", "%s=\"%s\"\n", false},
        {"a=1\nkey=\"v\"\n", nullptr, true}, // another spelling of the same value
        {"key=v\nkey=v\n", nullptr, true},   // the second line of the key goes
        {"a=1\nkey=v", nullptr, true},       // the line gets its newline
        {"key = v\n", nullptr, true},          {"a=1\n", nullptr, true},
    };
    TempDir dir;
    const std::string f = dir.file("f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        WriteFile(f, c.before);
        struct stat before {
        }, after{};
        ASSERT_EQ(stat(f.c_str(), &before), 0);
        EXPECT_EQ(VLIBCFileSetKeyValue(f.c_str(), "key", "v", c.format), 1);
        ASSERT_EQ(stat(f.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
        if (!c.rewritten) {
            EXPECT_EQ(ReadFile(f), c.before);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(FileSetKeyValue, MissingFileIsCreatedAndOwnerModeKept)
{
    TempDir dir;
    std::string f = dir.file("new.conf");
    mode_t mask = umask(022);
    EXPECT_EQ(VLIBCFileSetKeyValue(f.c_str(), "k", "v", nullptr), 1);
    umask(mask);
    EXPECT_EQ(ReadFile(f), "k=v\n");
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    ASSERT_EQ(chown(f.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(f.c_str(), 02600), 0);
    EXPECT_EQ(VLIBCFileSetKeyValue(f.c_str(), "k", "w", nullptr), 1);
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 02600u);
    EXPECT_EQ(VLIBCFileRemoveKey(f.c_str(), "k"), 1);
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02600u);
    // Nothing but the target remains in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A rewrite whose output is byte for byte the old file changes nothing: same inode, no file
// left beside it. One more byte, or one byte changed at the same size, is committed.
TEST(FileRewrite, SameBytesAreNotCommitted)
{
    TempDir dir;
    const std::string target = dir.file("ntp.conf");
    const std::string before = "server a\nserver b\n";
    struct Case {
        std::string out;
        bool replaced;
    };
    for (const Case& c :
         {Case{before, false}, Case{"server a\nserver c\n", true}, Case{before + "\n", true}}) {
        SCOPED_TRACE(c.out);
        WriteFile(target, before);
        struct stat was {
        }, now{};
        ASSERT_EQ(stat(target.c_str(), &was), 0);
        velm::base::FileRewrite rewrite;
        ASSERT_TRUE(rewrite.open(target.c_str()));
        ASSERT_TRUE(rewrite.write(c.out));
        EXPECT_TRUE(rewrite.commit());
        ASSERT_EQ(stat(target.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino != was.st_ino, c.replaced);
        EXPECT_EQ(ReadFile(target), c.out);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(FileRewrite, UnnamedWhileWritingAndLeftoversOfKilledWritersRemoved)
{
    TempDir dir;
    const std::string target = dir.file("smb.conf");
    WriteFile(target, "a=1\n");
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    };
    auto plant = [&](const std::string& name, mode_t mode) {
        WriteFile(dir.file(name), "a=half");
        chmod(dir.file(name).c_str(), mode);
    };
    // Temporary files of killed writers (mode 0600, or the target's mode when the kill came
    // after the mode copy); files a person named, or those of other targets, stay.
    plant("smb.conf.Ab3xYz", 0600);
    plant("smb.conf.0aaaaa", 0644);
    plant("smb.conf.backup", 0600);  // all lower-case: never one of ours
    plant("smb.conf.AB12c", 0600);   // five characters
    plant("smb.conf.AB-12c", 0600);  // not a letter or digit
    plant("smbX.conf.AB12cd", 0600); // another target
    // A live writer's temporary file is locked and stays.
    plant("smb.conf.LIVE01", 0600);
    int live = open(dir.file("smb.conf.LIVE01").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    velm::base::FileRewrite rewrite;
    ASSERT_TRUE(rewrite.open(target.c_str()));
    const std::vector<std::string> during = names();
    const bool unnamed = rewrite.unnamed();
    ASSERT_TRUE(rewrite.write("a=2\n"));
    ASSERT_TRUE(rewrite.commit());
    EXPECT_EQ(ReadFile(target), "a=2\n");
    const std::vector<std::string> kept = {"smb.conf",        "smb.conf.AB-12c",
                                           "smb.conf.AB12c",  "smb.conf.LIVE01",
                                           "smb.conf.backup", "smbX.conf.AB12cd"};
    EXPECT_EQ(names(), kept);
    // Where the file system has unnamed files, the open rewrite shows nothing in the directory.
    if (unnamed) {
        EXPECT_EQ(during, kept);
    }
    close(live);
    EXPECT_EQ(VLIBCFileSetKeyValue(target.c_str(), "a", "3", nullptr), 1);
    EXPECT_EQ(names().size(), kept.size() - 1); // its writer is gone now
}

TEST(FileRemoveKey, CountsUnchangedAndMissing)
{
    TempDir dir;
    std::string f = dir.file("f");
    WriteFile(f, "key=1\na=2\n key = 3\n#key=4\n");
    EXPECT_EQ(VLIBCFileRemoveKey(f.c_str(), "key"), 2);
    EXPECT_EQ(ReadFile(f), "a=2\n#key=4\n");

    struct stat before, after;
    stat(f.c_str(), &before);
    EXPECT_EQ(VLIBCFileRemoveKey(f.c_str(), "nokey"), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
    stat(f.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino); // not rewritten
    EXPECT_EQ(ReadFile(f), "a=2\n#key=4\n");

    VLIBCErrSet(0x1234, "marker", 7);
    EXPECT_EQ(VLIBCFileRemoveKey(dir.file("missing").c_str(), "key"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x1234); // the error state is left as it was
    EXPECT_EQ(VLIBCFileRemoveKey(dir.path().c_str(), "key"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED); // a directory
}

TEST(FileCheckKeyValue, YesNoAbsentAndMissing)
{
    TempDir dir;
    std::string f = dir.file("f");
    WriteFile(f, "runafp=No\nempty=\nlong=" + std::string(600, 'x') + "\n");
    EXPECT_EQ(VLIBCFileCheckKeyValue(f.c_str(), "runafp", "no", 1), 1);
    EXPECT_EQ(VLIBCFileCheckKeyValue(f.c_str(), "runafp", "yes", 1), 0);
    EXPECT_EQ(VLIBCFileCheckKeyValue(f.c_str(), "absent", "no", 7), 7);
    EXPECT_EQ(VLIBCFileCheckKeyValue(f.c_str(), "empty", "no", 7), 7);
    testsupport::ClearSyslog();
    EXPECT_EQ(VLIBCFileCheckKeyValue(f.c_str(), "long", "no", 7), 0);
    EXPECT_EQ(VLIBCFileCheckKeyValue(dir.file("missing").c_str(), "runafp", "no", 1), 0);
    ASSERT_FALSE(testsupport::Syslog().empty());
    const auto& line = testsupport::Syslog().back();
    EXPECT_EQ(line.priority, LOG_DEBUG);
    EXPECT_EQ(line.text.find("file_check_key_value.cpp:"), 0u);
    EXPECT_NE(
        line.text.find(" VLIBCFileGetKeyValue(runafp) failed [0x0900 file_get_key_value.cpp:"),
        std::string::npos)
        << line.text;
    EXPECT_EQ(VLIBCFileCheckKeyValue(nullptr, "k", "v", 1), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(FileGetKeys, AllWantedAndDelimiters)
{
    TempDir dir;
    std::string f = dir.file("f");
    WriteFile(f, "#c=1\na=1\nb = \"two\"\nnodelim\na=3\n=lead=x\nc=\n");
    PSZHASH hash = VLIBCSzHashAlloc(0);
    EXPECT_EQ(VLIBCFileGetKeys(f.c_str(), nullptr, &hash, "="), 4);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "a"), "3"); // a later line overwrites
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "b"), "two");
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "lead"), "x");
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "c"), "");
    EXPECT_FALSE(VLIBCSzHashGetValue(hash, "#c"));
    VLIBCSzHashFree(hash);

    PSZLIST wanted = VLIBCSzListAlloc(0);
    VLIBCSzListPush(&wanted, "a");
    VLIBCSzListPush(&wanted, "b");
    hash = VLIBCSzHashAlloc(0);
    EXPECT_EQ(VLIBCFileGetKeys(f.c_str(), wanted, &hash, "="), 2);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "a"), "1"); // first occurrence wins
    EXPECT_EQ(wanted->count, 2);                       // the caller's list is not consumed
    VLIBCSzHashFree(hash);
    VLIBCSzListFree(wanted);

    WriteFile(f, "name: value\nx:y:z\n");
    hash = VLIBCSzHashAlloc(0);
    EXPECT_EQ(VLIBCFileGetKeys(f.c_str(), nullptr, &hash, ":"), 2);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "name"), "value");
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "x"), "y:z");
    VLIBCSzHashFree(hash);
}

TEST(FileSetKeys, InPlaceRemovalAppendAndConsumption)
{
    TempDir dir;
    std::string f = dir.file("f");
    WriteFile(f, "# c\n  a=old\nb=2\ngone=1\na=second\n  ;x=1\nlast=1");
    PSZHASH set = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&set, "a", "new");
    VLIBCSzHashSetValue(&set, "ab", "9");   // appended, slot 13 in 31 slots
    VLIBCSzHashSetValue(&set, "abcd", "8"); // slot 14
    PSZHASH removal = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&removal, "gone", "");
    VLIBCSzHashSetValue(&removal, "never", "");
    EXPECT_EQ(VLIBCFileSetKeys(f.c_str(), set, removal, nullptr), 4);
    EXPECT_EQ(ReadFile(f), "# c\na=new\nb=2\na=second\n  ;x=1\nlast=1\nab=9\nabcd=8\n");
    EXPECT_FALSE(VLIBCSzHashGetValue(set, "a"));
    EXPECT_TRUE(VLIBCSzHashGetValue(set, "ab"));
    EXPECT_FALSE(VLIBCSzHashGetValue(removal, "gone"));
    EXPECT_TRUE(VLIBCSzHashGetValue(removal, "never"));
    VLIBCSzHashFree(set);
    VLIBCSzHashFree(removal);

    std::string created = dir.file("created");
    set = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&set, "k", "v");
    EXPECT_EQ(VLIBCFileSetKeys(created.c_str(), set, nullptr, "%s=\"%s\"\n"), 1);
    EXPECT_EQ(ReadFile(created), "k=\"v\"\n");
    struct stat st;
    stat(created.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    VLIBCSzHashFree(set);
}

// Settings files at their fixed paths, in a root of their own.
TEST(InfoSettings, SetPublishAndReadBack)
{
    testsupport::InPrivateRoot([&] {
        REQUIRE_PRIVATE_ROOT();
        WriteFile("/etc/velminfo.conf", "hostname=\"box\"\ncompany=old\n");
        EXPECT_EQ(VLIBCINFOSetKeyValue("company", "New Co"), 0);
        EXPECT_EQ(VLIBCINFOSetKeyValue("added", "1"), 0);
        EXPECT_EQ(ReadFile("/etc/velminfo.conf"),
                  "hostname=\"box\"\ncompany=\"New Co\"\nadded=\"1\"\n");
        EXPECT_EQ(VLIBCINFOSetKeyValue(nullptr, "1"), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);

        // A link planted at the scratch name is not written through.
        WriteFile("/tmp/victim", "keep");
        ASSERT_EQ(symlink("/tmp/victim", "/tmp/company.tmp"), 0);
        EXPECT_EQ(VLIBCINFOCopyKeyValToTmp("company"), 0);
        EXPECT_EQ(ReadFile("/tmp/company"), "New Co");
        EXPECT_EQ(ReadFile("/tmp/victim"), "keep");
        char buffer[32];
        EXPECT_EQ(VLIBCINFOGetKeyValFromTmp("company", buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "New Co");
        EXPECT_EQ(VLIBCINFOGetKeyValFromTmp("company", buffer, 4), 0);
        EXPECT_STREQ(buffer, "New");

        EXPECT_EQ(VLIBCINFOCopyKeyValToTmp("absent"), -1);
        EXPECT_EQ(VLIBCINFOCopyKeyValToTmp("../etc/passwd"), -1);
        WriteFile("/etc/velminfo.conf", "empty=\"\"\nlong=" + std::string(64, 'x') + "\n");
        EXPECT_EQ(VLIBCINFOCopyKeyValToTmp("empty"), -1);
        EXPECT_EQ(VLIBCINFOCopyKeyValToTmp("long"), -1);
        VLIBCErrSet(0x1234, "marker", 1);
        EXPECT_EQ(VLIBCINFOGetKeyValFromTmp("never", buffer, sizeof buffer), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x1234);
    });
}

// The defaults readers in a root of their own, with "/etc.defaults/velminfo.conf" and a
// key reader program at "/bin/get_key_value".
TEST(ConfDefaults, ReadersAndKeyProgram)
{
    testsupport::InPrivateRoot([] {
        mkdir("/etc.defaults", 0755);
        WriteFile(
            "/etc.defaults/velminfo.conf",
            "maxdisks=\"12\"\nsupportraid=YES\nsupportraidgroup=no\nsmall=Yes\nlonger=yess\n");
        WriteFile("/bin/get_key_value",
                  "#!/bin/sh\nsed -n \"s/^$2=\\\"*\\([^\\\"]*\\)\\\"*$/\\1/p\" \"$1\"\n");
        chmod("/bin/get_key_value", 0755);
        EXPECT_EQ(VLIBCConfMaxDisksGet(), 12);
        EXPECT_EQ(VLIBCConfDefaultIsYes("small"), 1);
        EXPECT_EQ(VLIBCConfDefaultIsYes("longer"), 0);
        EXPECT_EQ(VLIBCConfDefaultIsYes("absent"), 0);
        EXPECT_EQ(VLIBCConfDefaultIsYes(nullptr), 0);
        EXPECT_EQ(VLIBCConfSupportRaid(), 1);
        EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0);
        // Cached per process: a changed file is not read again.
        WriteFile("/etc.defaults/velminfo.conf", "supportraid=no\nsupportraidgroup=yes\n");
        EXPECT_EQ(VLIBCConfSupportRaid(), 1);
        EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0);
        EXPECT_EQ(VLIBCConfMaxDisksGet(), 0); // now absent
    });
}

// Without the key reader the RAID readers answer 0, and the log line names the reader's own
// module, not a shared helper.
TEST(ConfDefaults, MissingKeyProgramIsLoggedByTheReader)
{
    testsupport::InPrivateRoot([] {
        unlink("/bin/get_key_value");
        testsupport::ClearSyslog();
        EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0);
        EXPECT_TRUE(testsupport::SyslogContains("conf_support_raid_group.cpp:"));
        EXPECT_TRUE(testsupport::SyslogContains(
            " Failed to popen cmd = '/bin/get_key_value /etc.defaults/velminfo.conf "
            "supportraidgroup', errno="));
    });
}

} // namespace
