// Sectioned files: headers, reading, listing, adding, replacing, renaming, removing and
// setting one value.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "test_support.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(FileMatchSection, HeaderForms)
{
    // Expected results: 1 for the header of "global", 0 for anything else. Trailing whitespace, CR
    // included, is accepted. A trailing comment, a leading space, another case, a prefix, a longer
    // name and an extra "]" are all rejected.
    const struct {
        const char* line;
        int result;
    } cases[] = {
        {"[global]\n", 1},  {"[global]  \t\r\n", 1}, {"[global] ; note\n", 0},
        {" [global]\n", 0}, {"[Global]\n", 0},       {"[global\n", 0},
        {"[globalx]\n", 0}, {"[glob]\n", 0},         {"[global]]\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The length is passed explicitly and is the full line, newline included.
        EXPECT_EQ(VLIBCFileMatchSection(c.line, static_cast<int>(strlen(c.line)), "global"),
                  c.result);
    }
    // A null line gives -1 with an invalid-argument code, not 0.
    EXPECT_EQ(VLIBCFileMatchSection(nullptr, 0, "global"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

// Each test gets a fresh temporary directory. dir is declared before path because path's
// initializer calls dir.file, and members are initialized in declaration order.
class SectionFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("smb.conf");

    // Reads one section into a new hash and checks the returned entry count. The caller frees the
    // hash.
    PSZHASH Load(const char* section, int expected)
    {
        PSZHASH hash = VLIBCSzHashAlloc(0);
        EXPECT_EQ(VLIBCFileGetSection(path.c_str(), section, &hash), expected);
        return hash;
    }
};

TEST_F(SectionFile, GetSectionEntriesAndBounds)
{
    // The file covers a key before any header, a quoted value, a "#" line, a line without "=", a
    // line with an empty key and a repeated key.
    WriteFile(path, "top=1\n[global]\n\tworkgroup = \"WORK GROUP\"\n#note=c\nnoequals\n=novalue\n"
                    "\tkey=old\n\tkey=new\n[homes] ; x\nafter=1\n[other]\no=1\n");
    // Three entries: workgroup, #note and key. "noequals" and "=novalue" are not loaded, and the
    // repeated key counts once with its later value.
    PSZHASH hash = Load("global", 3);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "workgroup"), "WORK GROUP");
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "#note"), "c"); // loaded with its marker
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "key"), "new");
    EXPECT_FALSE(VLIBCSzHashGetValue(hash, "after")); // any "[" line ends the section
    EXPECT_FALSE(VLIBCSzHashGetValue(hash, "top"));
    VLIBCSzHashFree(hash);
    VLIBCSzHashFree(Load("missing", 0));
    VLIBCSzHashFree(Load("homes", 0)); // a header with a comment is not the header of homes
    // A file that does not exist gives -1 whether the hash pointer is null or not.
    EXPECT_EQ(VLIBCFileGetSection(dir.file("none").c_str(), "global", nullptr), -1);
    PSZHASH h = VLIBCSzHashAlloc(0);
    EXPECT_EQ(VLIBCFileGetSection(dir.file("none").c_str(), "global", &h), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    VLIBCSzHashFree(h);
}

TEST_F(SectionFile, EnumSectionInFileOrder)
{
    // Three headers count: " homes " keeps its spaces, "last" needs no newline, and the lines with
    // a comment or indentation are not headers.
    WriteFile(path, "[global]\na=1\n[ homes ]\n[x] ; not a header\n  [indented]\n[last]");
    PSZLIST list = VLIBCSzListAlloc(0);
    EXPECT_EQ(VLIBCFileEnumSection(path.c_str(), &list), 3);
    EXPECT_STREQ(VLIBCSzListGet(list, 0), "global");
    EXPECT_STREQ(VLIBCSzListGet(list, 1), " homes "); // not trimmed inside the brackets
    EXPECT_STREQ(VLIBCSzListGet(list, 2), "last");
    // A name of 1100 characters makes listing fail with -1. The same list is reused and freed
    // afterwards.
    WriteFile(path, "[" + std::string(1100, 'n') + "]\n");
    EXPECT_EQ(VLIBCFileEnumSection(path.c_str(), &list), -1);
    VLIBCSzListFree(list);
}

TEST_F(SectionFile, HeaderWithNulIsNoSectionForAnyFunction)
{
    // "[global\0x]" is neither listed as "global" nor found, replaced or removed as it.
    const std::string file = std::string("[global") + '\0' + "x]\na=1\n[b]\nc=2\n";
    // Only "[b]" is a header here; the bytes after the NUL do not make "[global" one.
    WriteFile(path, file);
    PSZLIST list = VLIBCSzListAlloc(0);
    EXPECT_EQ(VLIBCFileEnumSection(path.c_str(), &list), 1);
    EXPECT_STREQ(VLIBCSzListGet(list, 0), "b");
    VLIBCSzListFree(list);
    VLIBCSzHashFree(Load("global", 0));
    // Removing and replacing a section that is not found both return 0, and the file stays byte
    // for byte as written.
    EXPECT_EQ(VLIBCFileRemoveSection(path.c_str(), "global"), 0);
    PSZHASH hash = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&hash, "k", "v");
    EXPECT_EQ(VLIBCFileSetSection(path.c_str(), "global", nullptr, hash, nullptr), 0);
    VLIBCSzHashFree(hash);
    EXPECT_EQ(ReadFile(path), file);
}

TEST_F(SectionFile, KeyWithNulIsNoEntryAndSetValueReadsBack)
{
    // Cut at its NUL, "k\t\0ey" would be stored as "k\t", written back as "\tk\t=old" and read
    // as "k" again, shadowing the value just set.
    WriteFile(path, std::string("[g]\nk\t") + '\0' + "ey=old\nv=a" + '\0' + "b\n");
    // Only v is loaded; the key containing a NUL is dropped.
    PSZHASH hash = Load("g", 1);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "v"), "a"); // a value ends at a NUL
    VLIBCSzHashFree(hash);
    // The new line is written with a tab prefix through the given format.
    EXPECT_EQ(VLIBCFileSetSectionValue(path.c_str(), "g", "k", "v", "\t%s=%s\n"), 0);
    char buffer[8];
    // Reading back gives v, so no stale "k" line comes before it.
    EXPECT_EQ(VLIBCFileGetSectionValue(path.c_str(), "g", "k", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "v");
}

TEST_F(SectionFile, GetSectionValue)
{
    WriteFile(path, "[global]\nname=value\n[empty]\n# only a comment\n");
    char buffer[8];
    EXPECT_EQ(VLIBCFileGetSectionValue(path.c_str(), "global", "name", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "value");
    // A buffer of 4 holds three characters and the terminator.
    EXPECT_EQ(VLIBCFileGetSectionValue(path.c_str(), "global", "name", buffer, 4), 0);
    EXPECT_STREQ(buffer, "val"); // cut to the buffer
    // A section with only a comment gives VLIBC_ERR_NO_SECTION. A present section without the key
    // gives VLIBC_ERR_NOT_FOUND.
    EXPECT_EQ(VLIBCFileGetSectionValue(path.c_str(), "empty", "name", buffer, sizeof buffer), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NO_SECTION);
    EXPECT_EQ(VLIBCFileGetSectionValue(path.c_str(), "global", "other", buffer, sizeof buffer), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
    // Cleared so the following check sees only the message from this call.
    testsupport::ClearSyslog();
    EXPECT_EQ(VLIBCFileGetSectionValue(path.c_str(), "global", "name", buffer, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(testsupport::SyslogContains(" Invaild Argument (0 < bufferSize)=[0]"));
}

TEST_F(SectionFile, AddSection)
{
    PSZHASH hash = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&hash, "path", "/volume1/share");
    WriteFile(path, "");
    // In an empty file the section is added after a leading newline, and the call returns 1.
    EXPECT_EQ(VLIBCFileAddSection(path.c_str(), "share", hash, "\t%s=%s\n"), 1);
    EXPECT_EQ(ReadFile(path), "\n[share]\n\tpath=/volume1/share\n");
    // Adding a section that exists returns 0 and leaves the file unchanged.
    EXPECT_EQ(VLIBCFileAddSection(path.c_str(), "share", hash, "\t%s=%s\n"), 0);
    EXPECT_EQ(ReadFile(path), "\n[share]\n\tpath=/volume1/share\n");

    // A last line without "\n" gets one before the new header, and no blank line is added. A null
    // format writes "%s=%s\n".
    WriteFile(path, "[a]\nx=1"); // last line without "\n"
    EXPECT_EQ(VLIBCFileAddSection(path.c_str(), "b", hash, nullptr), 1);
    EXPECT_EQ(ReadFile(path), "[a]\nx=1\n[b]\npath=/volume1/share\n");

    std::string created = dir.file("created.conf");
    // A file that does not exist is created with the same layout as an empty one.
    EXPECT_EQ(VLIBCFileAddSection(created.c_str(), "s", hash, "%s=\"%s\"\n"), 1);
    EXPECT_EQ(ReadFile(created), "\n[s]\npath=\"/volume1/share\"\n");
    // The format "%s %s\n" is rejected for a new section, but with an existing name the call still
    // returns 0 and writes nothing.
    EXPECT_EQ(VLIBCFileAddSection(created.c_str(), "t", hash, "%s %s\n"), -1); // bad format
    EXPECT_EQ(VLIBCFileAddSection(created.c_str(), "s", hash, "%s %s\n"), 0);  // exists already
    EXPECT_EQ(ReadFile(created), "\n[s]\npath=\"/volume1/share\"\n");
    VLIBCSzHashFree(hash);
}

// A section that cannot be written whole (here: the file-size limit cuts it) is not reported
// as added.
TEST_F(SectionFile, AddSectionThatCannotBeWrittenFails)
{
    PSZHASH hash = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&hash, "path", std::string(200, 'p').c_str());
    WriteFile(path, "[a]\nx=1\n");
    // The file-size limit is set to 64 bytes, keeping the hard limit. The file holds 8 bytes and
    // the new section carries a 200-byte value, so the write is cut.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ is ignored so that exceeding the limit makes the write fail instead of ending the
    // process.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    int rc = VLIBCFileAddSection(path.c_str(), "b", hash, nullptr);
    // The limit and the handler are restored before the checks, so ReadFile and later tests are
    // not cut.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_WRITE_FAILED);
    EXPECT_EQ(ReadFile(path), "[a]\nx=1\n"); // no half section left behind
    VLIBCSzHashFree(hash);
}

TEST_F(SectionFile, SetRenameAndMissing)
{
    const std::string before =
        "# top\n[global]\n\told=1\n; kept comment\n\tother=2\n[homes]\nh=1\n";
    WriteFile(path, before);
    chmod(path.c_str(), 0600);
    PSZHASH hash = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&hash, "workgroup", "WG");
    // The section is replaced: the new entry goes right after the header, the old entries are
    // dropped and the comment is kept after the new entry.
    EXPECT_EQ(VLIBCFileSetSection(path.c_str(), "global", nullptr, hash, "\t%s=%s\n"), 1);
    EXPECT_EQ(ReadFile(path), "# top\n[global]\n\tworkgroup=WG\n; kept comment\n[homes]\nh=1\n");
    struct stat st;
    stat(path.c_str(), &st);
    // The rewrite keeps the file's mode 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Passing a new name renames the header and replaces the section's entries in the same call.
    EXPECT_EQ(VLIBCFileSetSection(path.c_str(), "homes", "users", hash, nullptr), 1);
    EXPECT_EQ(ReadFile(path),
              "# top\n[global]\n\tworkgroup=WG\n; kept comment\n[users]\nworkgroup=WG\n");

    const std::string now = ReadFile(path);
    // An absent section returns 0 with VLIBC_ERR_NOT_FOUND and changes nothing. A null hash
    // returns -1.
    EXPECT_EQ(VLIBCFileSetSection(path.c_str(), "absent", nullptr, hash, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
    EXPECT_EQ(ReadFile(path), now);
    EXPECT_EQ(VLIBCFileSetSection(path.c_str(), "global", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCFileSetSection(dir.file("none").c_str(), "global", nullptr, hash, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);

    // A section that occurs twice is replaced at both places.
    WriteFile(path, "[s]\na=1\n[t]\n[s]\nb=2\n");
    EXPECT_EQ(VLIBCFileSetSection(path.c_str(), "s", nullptr, hash, nullptr), 1);
    EXPECT_EQ(ReadFile(path), "[s]\nworkgroup=WG\n[t]\n[s]\nworkgroup=WG\n");
    VLIBCSzHashFree(hash);
}

TEST_F(SectionFile, RemoveSectionKeepsItsComments)
{
    // Removal drops the header, the entries and the blank line, but keeps the "#" and ";" comment
    // lines in place.
    WriteFile(path, "[a]\nx=1\n[gone]\n# why\nk=v\n;also\n\n[b]\ny=2");
    EXPECT_EQ(VLIBCFileRemoveSection(path.c_str(), "gone"), 1);
    EXPECT_EQ(ReadFile(path), "[a]\nx=1\n# why\n;also\n[b]\ny=2");
    // A second removal finds nothing: it returns 0 and sets VLIBC_ERR_NOT_FOUND.
    EXPECT_EQ(VLIBCFileRemoveSection(path.c_str(), "gone"), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
}

TEST_F(SectionFile, SetSectionValueWritesSlotOrder)
{
    // Entries come back in the slot order of a 31-slot hash, not in file order: a has home
    // slot 4; ab and abcd both have home slot 13, so the one loaded first takes 13 and the
    // other the next slot, 14.
    WriteFile(path, "[task]\nabcd=1\nab=2\n[next]\nz=1\n");
    EXPECT_EQ(VLIBCFileSetSectionValue(path.c_str(), "task", "a", "new", "\t%s=\"%s\"\n"), 0);
    EXPECT_EQ(ReadFile(path), "[task]\n\ta=\"new\"\n\tabcd=\"1\"\n\tab=\"2\"\n[next]\nz=1\n");
    WriteFile(path, "[task]\nab=2\nabcd=1\n");
    // Here ab is loaded first and takes slot 13, and abcd takes 14. So ab is written first, and
    // abcd is updated where its slot puts it.
    EXPECT_EQ(VLIBCFileSetSectionValue(path.c_str(), "task", "abcd", "3", "%s=%s\n"), 0);
    EXPECT_EQ(ReadFile(path), "[task]\nab=2\nabcd=3\n");

    WriteFile(path, "[empty]\n[next]\nz=1\n");
    // A section with no entries and an absent section both return -1, and no key or section is
    // created.
    EXPECT_EQ(VLIBCFileSetSectionValue(path.c_str(), "empty", "k", "v", "%s=%s\n"), -1);
    EXPECT_EQ(VLIBCFileSetSectionValue(path.c_str(), "absent", "k", "v", "%s=%s\n"), -1);
    EXPECT_EQ(ReadFile(path), "[empty]\n[next]\nz=1\n"); // not created
    // Unlike VLIBCFileAddSection, a null format here is an invalid argument.
    EXPECT_EQ(VLIBCFileSetSectionValue(path.c_str(), "next", "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

} // namespace
