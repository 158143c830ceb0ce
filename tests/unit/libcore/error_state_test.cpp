// Error state and the update-log writers.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "helpers/errors.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::TempDir;

TEST(ErrorState, SuccessLeavesTheLastFailureInPlace)
{
    VLIBCErrSet(VLIBC_ERR_OPEN_FAILED, "file_get_key_value.cpp", 42);
    ASSERT_EQ(VLIBCErrorLogTruncate(nullptr), 0); // a successful call
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_STREQ(VLIBCErrGetFile(), "file_get_key_value.cpp");
    EXPECT_EQ(VLIBCErrGetLine(), 42);
}

TEST(ErrorState, SetCodeClearsFileAndLine)
{
    VLIBCErrSet(VLIBC_ERR_BUFFER_TOO_SMALL, "x.cpp", 7);
    VLIBCErrSetCode(VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCErrGetFile(), nullptr);
    EXPECT_EQ(VLIBCErrGetLine(), 0);
}

TEST(ErrorState, MacrosNameTheModuleAndLine)
{
    testsupport::ClearSyslog();
    int line = __LINE__ + 1;
    VERR(VLIBC_ERR_NOT_FOUND);
    EXPECT_STREQ(VLIBCErrGetFile(), "error_state_test.cpp");
    EXPECT_EQ(VLIBCErrGetLine(), line);
    VLOG_ERRSTATE(LOG_ERR, "lookup of %s failed", "key");
    ASSERT_EQ(testsupport::Syslog().size(), 1u);
    EXPECT_EQ(testsupport::Syslog()[0].text,
              "error_state_test.cpp:" + std::to_string(line + 3) +
                  " lookup of key failed[0x2000 error_state_test.cpp:" + std::to_string(line) +
                  "]");
    const char* file = nullptr;
    EXPECT_TRUE(VARG_BAD(nullptr != file, file));
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(testsupport::SyslogContains("Invaild Argument (nullptr != file)=[0]"));
}

// The codes are stored, logged as "0x%04X" and compared by peer programs: their values are
// fixed. A renamed or renumbered constant must fail here, not on an appliance.
TEST(ErrorState, NamedCodesKeepTheirValues)
{
    const struct {
        int named;
        int value;
    } codes[] = {
        {VLIBC_ERR_BUFFER_TOO_SMALL, 0x0100},
        {VLIBC_ERR_OUT_OF_MEMORY, 0x0200},
        {VLIBC_ERR_ACCESS_DENIED, 0x0300},
        {VLIBC_ERR_LOCK_FAILED, 0x0400},
        {VLIBC_ERR_UNLOCK_FAILED, 0x0500},
        {VLIBC_ERR_NO_SUCH_FILE, 0x0700},
        {VLIBC_ERR_OPEN_FAILED, 0x0900},
        {VLIBC_ERR_READ_FAILED, 0x0A00},
        {VLIBC_ERR_WRITE_FAILED, 0x0B00},
        {VLIBC_ERR_LOCK_DIR_FAILED, 0x0C00},
        {VLIBC_ERR_INVALID_ARGUMENT, 0x0D00},
        {VLIBC_ERR_NOT_FOUND, 0x2000},
        {VLIBC_ERR_NO_SECTION, 0x2200},
        {VLIBC_ERR_STAT_FAILED, 0x2700},
        {VLIBC_ERR_RENAME_FAILED, 0x2800},
        {VLIBC_ERR_NO_SPACE, 0x2900},
        {VLIBC_ERR_CHILD_FAILED, 0x2A00},
        {VLIBC_ERR_TIMED_OUT, 0x2E00},
        {VLIBC_ERR_FORMAT_FAILED, 0x3100},
        {VLIBC_ERR_BAD_FORMAT, 0x4000},
        {VLIBC_ERR_IO, 0x6C00},
        {VLIBC_ERR_CONVERSION, 0x8000},
        {VLIBC_ERR_SYSCALL_FAILED, 0x8100},
        {VLIBC_ERR_READ_ONLY_FS, 0x8400},
        {VLIBC_ERR_WRONG_TYPE, 0xA000},
        {VLIBC_ERR_INTERRUPTED, 0xA700},
        {VLIBC_ERR_DB_BAD_FILE, 0xB100},
        {VLIBC_ERR_DB_READ, 0xB200},
        {VLIBC_ERR_DB_STORE, 0xB300},
        {VLIBC_ERR_DB_DELETE, 0xB400},
        {VLIBC_ERR_DB_CURSOR, 0xB500},
        {VLIBC_ERR_NOT_PERMITTED, 0xD900},
    };
    for (const auto& c : codes)
        EXPECT_EQ(c.named, c.value) << std::hex << c.value;
    // The errno mapping, the one place that turns errno into a code.
    const struct {
        int err;
        int code;
    } mapped[] = {{ENOENT, VLIBC_ERR_NO_SUCH_FILE},
                  {EACCES, VLIBC_ERR_ACCESS_DENIED},
                  {EIO, VLIBC_ERR_IO},
                  {EINTR, VLIBC_ERR_INTERRUPTED},
                  {ENOSPC, VLIBC_ERR_NO_SPACE},
                  {EROFS, VLIBC_ERR_READ_ONLY_FS},
                  {EBADF, VLIBC_ERR_WRITE_FAILED}};
    for (const auto& m : mapped)
        EXPECT_EQ(velm::base::CodeFromErrno(m.err, VLIBC_ERR_WRITE_FAILED), m.code) << m.err;
}

TEST(ErrorLog, AppendsTextVerbatimWithNewline)
{
    TempDir dir;
    std::string log = dir.file("update.log");
    ASSERT_EQ(VLIBCErrorLogSet(log.c_str(), "100% done %s %d"), 0);
    ASSERT_EQ(VLIBCErrorLogSet(log.c_str(), "second"), 0);
    EXPECT_EQ(testsupport::ReadFile(log), "100% done %s %d\nsecond\n");
    ASSERT_EQ(VLIBCErrorLogTruncate(log.c_str()), 0);
    EXPECT_EQ(testsupport::ReadFile(log), "");
}

TEST(ErrorLog, Failures)
{
    TempDir dir;
    EXPECT_EQ(VLIBCErrorLogSet(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCErrorLogSet(dir.file("no/such/dir/log").c_str(), "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    // Truncating where nothing can be created is no failure and records nothing.
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCErrorLogTruncate(dir.file("no/such/dir/log").c_str()), 0);
    EXPECT_EQ(VLIBCErrGet(), 0);
}

// Limits the size of files this process writes (with SIGXFSZ ignored, so that a write past
// the limit fails with EFBIG) until the scope ends.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

  private:
    struct rlimit saved_ {};
    sighandler_t previous_ = SIG_DFL;
};

TEST(ErrorLog, BufferedWriteThatFailsIsAFailure)
{
    TempDir dir;
    std::string log = dir.file("update.log");
    std::string record(100, 'x');
    {
        FileSizeLimit limit(40);
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCErrorLogSet(log.c_str(), record.c_str()), -1);
    }
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_WRITE_FAILED);
    EXPECT_STREQ(VLIBCErrGetFile(), "error_log_set.cpp");
}

// A failure inside a shared helper is recorded under the public function that used it.
TEST(ErrorState, HelperFailuresNameThePublicModule)
{
    TempDir dir;
    // The atomic rewrite refuses a directory as its target.
    EXPECT_EQ(VLIBCFileRemoveKey(dir.path().c_str(), "key"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_STREQ(VLIBCErrGetFile(), "file_remove_key.cpp");
    // The case-insensitive helper cannot convert text that is not UTF-8.
    char upper[16];
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("a\xff\xfe", upper, sizeof upper), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_CONVERSION);
    EXPECT_STREQ(VLIBCErrGetFile(), "unicode_utf8_str_upper.cpp");
}
