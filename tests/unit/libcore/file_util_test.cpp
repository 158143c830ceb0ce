// File utilities: directory listing and checks, regular files, touch, temporary files,
// extended status and file times.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/kernel_ext.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Copies every item out of the list and sorts the copies, so comparisons do not depend on the
// order the directory returned its entries.
std::vector<std::string> Items(PSZLIST list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list->count; ++i)
        items.push_back(VLIBCSzListGet(list, i));
    std::sort(items.begin(), items.end());
    return items;
}

// Uses lstat, so a link reports itself rather than its target. A failed call is recorded as a test
// failure, and the zero-filled struct is returned.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

} // namespace

// Each case pairs a pattern and flag word with the names the test expects. The dangling link and
// the FIFO never appear in any list. In the case with "ovpn_" and 0x80 | 0x2, only ovpn_1.conf is
// expected: ovpn_dir matches the pattern but is dropped by the flags.
TEST(EnumDir, KindsAndPatterns)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_directory(dir.path() / "ovpn_dir");
    WriteFile(dir.file("ovpn_1.conf"), "");
    WriteFile(dir.file("client_o1"), "");
    symlink("ovpn_1.conf", dir.file("link.conf").c_str()); // a link to a regular file
    symlink("missing", dir.file("dangling").c_str());      // stat fails: skipped
    mkfifo(dir.file("fifo").c_str(), 0600);                // neither kind
    struct Case {
        const char* pattern;
        int flags;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, 0, {"client_o1", "link.conf", "ovpn_1.conf", "ovpn_dir", "sub"}},
        {nullptr, 0x40, {"ovpn_dir", "sub"}},
        {nullptr, 0x80, {"client_o1", "link.conf", "ovpn_1.conf"}},
        {"ovpn_", 0x80 | 0x2, {"ovpn_1.conf"}},
        {".conf", 0x4, {"link.conf", "ovpn_1.conf"}},
        {"OVPN", 0x400 | 0x40, {"ovpn_dir"}},
        {"nothing", 0, {}},
    };
    for (const Case& c : cases) {
        PSZLIST list = VLIBCSzListAlloc(0);
        VLIBCSzListPush(&list, "kept"); // entries are appended to what the list holds
        int count = VLIBCFileEnumDir(dir.path().c_str(), c.pattern, &list, c.flags);
        // The return value is the list's total count after the call, "kept" included, not the
        // number of entries added. So for {"nothing", 0} the expected count is 1.
        EXPECT_EQ(count, static_cast<int>(c.expected.size()) + 1) << c.flags;
        std::vector<std::string> expected = c.expected;
        expected.push_back("kept");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Items(list), expected) << c.flags;
        // The list is freed in each round because VLIBCFileEnumDir may have replaced it through
        // &list while appending.
        VLIBCSzListFree(list);
    }
}

// A missing directory, a null path and a negative flag word are each refused with -1, and each
// sets its own error code.
TEST(EnumDir, Failures)
{
    TempDir dir;
    PSZLIST list = VLIBCSzListAlloc(0);
    EXPECT_EQ(VLIBCFileEnumDir(dir.file("missing").c_str(), nullptr, &list, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_EQ(VLIBCFileEnumDir(nullptr, nullptr, &list, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCFileEnumDir(dir.path().c_str(), nullptr, &list, -1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    VLIBCSzListFree(list);
}

// Both checks follow links: dirlink counts as a directory and filelink as a regular file. A
// missing path gives 0 rather than -1, and /dev/null is neither.
TEST(CheckDirAndIsRegular, Answers)
{
    TempDir dir;
    WriteFile(dir.file("file"), "x");
    symlink(dir.path().c_str(), dir.file("dirlink").c_str());
    symlink("file", dir.file("filelink").c_str());
    struct Case {
        std::string path;
        int isDir;
        int isRegular;
    } cases[] = {
        {dir.path().string(), 1, 0},  {dir.file("dirlink"), 1, 0}, {dir.file("file"), 0, 1},
        {dir.file("filelink"), 0, 1}, {dir.file("missing"), 0, 0}, {"/dev/null", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLIBCFileCheckDir(c.path.c_str()), c.isDir) << c.path;
        EXPECT_EQ(VLIBCFileIsRegular(c.path.c_str()), c.isRegular) << c.path;
    }
    // A null path is answered with 0, the same as for a missing file.
    EXPECT_EQ(VLIBCFileIsRegular(nullptr), 0);
}

TEST(CheckDir, RefusesRelativeAndShortPaths)
{
    // A relative path, "/" and the empty string are refused the same way as null: the return is 0,
    // the error is INVALID_ARGUMENT and exactly one syslog line names the source file.
    for (const char* path : {"tmp", "/", "", static_cast<const char*>(nullptr)}) {
        testsupport::ClearSyslog();
        // Clears the error code so that INVALID_ARGUMENT afterwards can only come from this call.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileCheckDir(path), 0);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        ASSERT_EQ(testsupport::Syslog().size(), 1u);
        EXPECT_NE(
            testsupport::Syslog()[0].text.find("Parameters error. [0x0D00 file_check_dir.cpp:"),
            std::string::npos);
    }
}

TEST(Touch, CreatesOnlyWhatIsMissing)
{
    TempDir dir;
    std::string file = dir.file("marker");
    WriteFile(file, "content");
    // Both times are pinned to 1000000000 s, so any update made by the touch would show as a
    // different tv_sec.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    EXPECT_EQ(VLIBCFileTouch(file.c_str()), 0);
    EXPECT_EQ(StatOf(file).st_mtim.tv_sec, 1000000000); // times left alone
    EXPECT_EQ(StatOf(file).st_atim.tv_sec, 1000000000);
    EXPECT_EQ(ReadFile(file), "content");

    // The second half checks the missing-file case: a new empty regular file is created.
    std::string created = dir.file("new");
    EXPECT_EQ(VLIBCFileTouch(created.c_str()), 0);
    EXPECT_TRUE(S_ISREG(StatOf(created).st_mode));
    EXPECT_EQ(StatOf(created).st_size, 0);
}

TEST(Touch, Failures)
{
    TempDir dir;
    testsupport::ClearSyslog();
    // A null path is refused with INVALID_ARGUMENT and logged with the source file name and " Bad
    // parameters".
    EXPECT_EQ(VLIBCFileTouch(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(testsupport::SyslogContains("file_touch.cpp:"));
    EXPECT_TRUE(testsupport::SyslogContains(" Bad parameters"));
    // A directory in the way, a missing parent.
    for (std::string path : {dir.path().string(), dir.file("no/such")}) {
        // errno is reset so that a nonzero value afterwards must have been set during this call.
        errno = 0;
        EXPECT_EQ(VLIBCFileTouch(path.c_str()), -1) << path;
        EXPECT_NE(errno, 0); // kept for the caller's message
        EXPECT_TRUE(testsupport::SyslogContains("file exist: " + path + ", errno="));
    }
    // A planted link is not followed to create a file elsewhere.
    std::string elsewhere = dir.file("elsewhere");
    symlink(elsewhere.c_str(), dir.file("planted").c_str());
    EXPECT_EQ(VLIBCFileTouch(dir.file("planted").c_str()), -1);
    // The link's target still does not exist afterwards, so nothing was created through the link.
    EXPECT_NE(access(elsewhere.c_str(), F_OK), 0);
    // A FIFO does not block the call.
    mkfifo(dir.file("fifo").c_str(), 0600);
    // Reaching the expectation at all shows the call returned instead of waiting for a writer on
    // the FIFO.
    EXPECT_EQ(VLIBCFileTouch(dir.file("fifo").c_str()), -1);
}

TEST(TempfileOpen, CreatesAUniquePrivateFile)
{
    TempDir dir;
    std::string templ = dir.file("scratch.XXXXXX");
    FILE* fp = VLIBCFileTempfileOpen(templ.data());
    ASSERT_NE(fp, nullptr);
    // The template buffer is rewritten in place with the chosen name, which is why templ.data() is
    // passed and later read back.
    EXPECT_EQ(templ.find("XXXXXX"), std::string::npos); // the template holds the name
    fputs("data", fp);
    fclose(fp);
    EXPECT_EQ(ReadFile(templ), "data");
    // Only the owner may read and write the new file.
    EXPECT_EQ(StatOf(templ).st_mode & 07777, 0600u);

    // A template without the XXXXXX suffix cannot be opened and gives OPEN_FAILED, while a null
    // template gives INVALID_ARGUMENT.
    std::string bad = dir.file("no-x-template");
    EXPECT_EQ(VLIBCFileTempfileOpen(bad.data()), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_EQ(VLIBCFileTempfileOpen(nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(Stat, StandardFieldsAndCreationTime)
{
    TempDir dir;
    std::string file = dir.file("file");
    WriteFile(file, "12345");
    // Access time earliest: it stands in for the creation time where none is kept.
    struct timespec times[2] = {{1000000000, 5}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    symlink("file", dir.file("link").c_str());

    VELMSTAT st{};
    // The creation time reported equals the access time set above, 1000000000 s and 5 ns,
    // nanoseconds included.
    ASSERT_EQ(VLIBCFileStat(file.c_str(), VELMST_BASIC | VELMST_CREATE_TIME, &st), 0);
    EXPECT_EQ(st.st.st_size, 5);
    EXPECT_EQ(st.st_createtime.tv_sec, 1000000000);
    EXPECT_EQ(st.st_createtime.tv_nsec, 5);

    VELMSTAT onlyCreate{};
    // VELMST_CREATE_TIME alone, without VELMST_BASIC, still fills st_createtime.
    ASSERT_EQ(VLIBCFileStat(file.c_str(), VELMST_CREATE_TIME, &onlyCreate), 0);
    EXPECT_EQ(onlyCreate.st_createtime.tv_sec, 1000000000);
    struct timespec created {};
    ASSERT_EQ(VLIBCFileCreateTimeGet(file.c_str(), 0, &created), 0);
    EXPECT_EQ(created.tv_sec, 1000000000);

    VELMSTAT viaLink{}, link{};
    ASSERT_EQ(VLIBCFileStat(dir.file("link").c_str(), VELMST_BASIC, &viaLink), 0);
    EXPECT_TRUE(S_ISREG(viaLink.st.st_mode));
    ASSERT_EQ(VLIBCFileLStat(dir.file("link").c_str(), VELMST_BASIC, &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st.st_mode));
    // The caseless variants accept an exactly matching path, and LStatCaseless, like LStat,
    // reports the link itself.
    ASSERT_EQ(VLIBCFileStatCaseless(file.c_str(), VELMST_BASIC, &st), 0);
    ASSERT_EQ(VLIBCFileLStatCaseless(dir.file("link").c_str(), VELMST_BASIC, &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st.st_mode));

    int fd = open(file.c_str(), O_RDONLY);
    VELMSTAT byFd{};
    ASSERT_EQ(VLIBCFileFStat(fd, VELMST_BASIC | VELMST_CREATE_TIME, &byFd), 0);
    // Stat by descriptor reaches the same inode as stat by path.
    EXPECT_EQ(byFd.st.st_ino, st.st.st_ino);
    EXPECT_EQ(byFd.st_createtime.tv_sec, 1000000000);
    // The descriptor has no lookup: the case-insensitive flag is not supported.
    EXPECT_EQ(VLIBCFileFStat(fd, VELMST_IS_CASELESS | VELMST_BASIC, &byFd), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_PERMITTED);
    close(fd);
}

TEST(Stat, Failures)
{
    TempDir dir;
    VELMSTAT st{};
    // A missing path is reported as READ_FAILED, not OPEN_FAILED.
    EXPECT_EQ(VLIBCFileStat(dir.file("missing").c_str(), VELMST_BASIC, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_READ_FAILED);
    testsupport::ClearSyslog();
    using StatFn = int (*)(const char*, int, PVELMSTAT);
    // Every path-based stat variant refuses a caller-supplied VELMST_IS_CASELESS, a null path and
    // a null result with -1.
    for (StatFn fn :
         {VLIBCFileStat, VLIBCFileStatCaseless, VLIBCFileLStat, VLIBCFileLStatCaseless}) {
        // Reset in each round, so INVALID_ARGUMENT must come from the current function.
        VLIBCErrSetCode(0);
        EXPECT_EQ(fn(dir.path().c_str(), VELMST_IS_CASELESS, &st), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(fn(nullptr, VELMST_BASIC, &st), -1);
        EXPECT_EQ(fn(dir.path().c_str(), VELMST_BASIC, nullptr), -1);
    }
    // The refusal is logged with the failed condition and the flag's numeric value.
    EXPECT_TRUE(testsupport::SyslogContains(
        "Invaild Argument (!(flags & VELMST_IS_CASELESS))=[268435456]"));
    // A negative descriptor is refused as INVALID_ARGUMENT before any system call.
    EXPECT_EQ(VLIBCFileFStat(-1, VELMST_BASIC, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCFileCreateTimeGet(nullptr, 0, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(UTime, SetsAccessAndModificationTimes)
{
    TempDir dir;
    std::string file = dir.file("file");
    WriteFile(file, "x");
    symlink("file", dir.file("link").c_str());
    // The array holds access, modification and a third time. The third is used only with
    // VELMUTIME_CREATE, so it is ignored here.
    struct timespec times[3] = {{1200000000, 0}, {1300000000, 0}, {1100000000, 0}};
    ASSERT_EQ(VLIBCFileUTime(file.c_str(), VELMUTIME_ACCESS_MODIFY, times), 0);
    EXPECT_EQ(StatOf(file).st_atim.tv_sec, 1200000000);
    EXPECT_EQ(StatOf(file).st_mtim.tv_sec, 1300000000);
    // With 0x1000 the link itself changes, not the file.
    struct timespec linkTimes[3] = {{1400000000, 0}, {1400000000, 0}, {0, 0}};
    ASSERT_EQ(VLIBCFileUTime(dir.file("link").c_str(), VELMUTIME_ACCESS_MODIFY | VELMUTIME_NOFOLLOW,
                             linkTimes),
              0);
    // The link's own modification time changed, while the target keeps the 1300000000 set just
    // before.
    EXPECT_EQ(StatOf(dir.file("link")).st_mtim.tv_sec, 1400000000);
    EXPECT_EQ(StatOf(file).st_mtim.tv_sec, 1300000000);
}

TEST(UTime, Failures)
{
    TempDir dir;
    struct timespec times[3] = {};
    testsupport::ClearSyslog();
    // A missing file makes the underlying call fail. This is reported as SYSCALL_FAILED and is
    // silent unless VELMUTIME_LOG is given.
    EXPECT_EQ(VLIBCFileUTime(dir.file("missing").c_str(), VELMUTIME_ACCESS_MODIFY, times), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_SYSCALL_FAILED);
    EXPECT_TRUE(testsupport::Syslog().empty()); // logged only with 0x2000
    EXPECT_EQ(
        VLIBCFileUTime(dir.file("missing").c_str(), VELMUTIME_ACCESS_MODIFY | VELMUTIME_LOG, times),
        -1);
    EXPECT_TRUE(testsupport::SyslogContains("failed to __NR_utimensat [" + dir.file("missing") +
                                            "], err: "));
    EXPECT_EQ(VLIBCFileUTime(nullptr, VELMUTIME_ACCESS_MODIFY, times), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    // VELMUTIME_CREATE with a null times array is refused before any call, even for an existing
    // directory.
    EXPECT_EQ(VLIBCFileUTime(dir.path().c_str(), VELMUTIME_CREATE, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(UTime, CreationTimeNeedsTheAppliancesKernel)
{
    // Other kernels have no call to set a creation time: refused as not supported.
    using velm::base::SyscallArg;
    // The test runs only where the probe returns -1 with ENOSYS. Anywhere else it is skipped.
    if (velm::base::KernelExtensionSyscall(402, SyscallArg("/")) != -1 || errno != ENOSYS)
        GTEST_SKIP();
    TempDir dir;
    WriteFile(dir.file("file"), "x");
    struct timespec times[3] = {{0, 0}, {0, 0}, {1100000000, 0}};
    EXPECT_EQ(VLIBCFileUTime(dir.file("file").c_str(), VELMUTIME_CREATE | VELMUTIME_LOG, times),
              -1);
    // The refusal is reported as NOT_PERMITTED, and with VELMUTIME_LOG the failure is logged.
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_PERMITTED);
    EXPECT_TRUE(testsupport::SyslogContains("failed to VELMUtime ["));
}
