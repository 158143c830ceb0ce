// Error state and the update-log writers.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "internal/errors.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::TempDir;

TEST(ErrorState, SuccessLeavesTheLastFailureInPlace)
{
    VLIBCErrSet(0x0900, "file_get_key_value.cpp", 42);
    ASSERT_EQ(VLIBCErrorLogTruncate(nullptr), 0); // a successful call
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_STREQ(VLIBCErrGetFile(), "file_get_key_value.cpp");
    EXPECT_EQ(VLIBCErrGetLine(), 42);
}

TEST(ErrorState, SetCodeClearsFileAndLine)
{
    VLIBCErrSet(0x0100, "x.cpp", 7);
    VLIBCErrSetCode(0x0D00);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCErrGetFile(), nullptr);
    EXPECT_EQ(VLIBCErrGetLine(), 0);
}

TEST(ErrorState, MacrosNameTheModuleAndLine)
{
    testsupport::ClearSyslog();
    int line = __LINE__ + 1;
    VERR(0x2000);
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
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(testsupport::SyslogContains("Invaild Argument (nullptr != file)=[0]"));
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
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCErrorLogSet(dir.file("no/such/dir/log").c_str(), "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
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
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
    EXPECT_STREQ(VLIBCErrGetFile(), "error_log_set.cpp");
}

// A failure inside a shared helper is recorded under the public function that used it.
TEST(ErrorState, HelperFailuresNameThePublicModule)
{
    TempDir dir;
    // The atomic rewrite refuses a directory as its target.
    EXPECT_EQ(VLIBCFileRemoveKey(dir.path().c_str(), "key"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_STREQ(VLIBCErrGetFile(), "file_remove_key.cpp");
    // The case-insensitive helper cannot convert text that is not UTF-8.
    char upper[16];
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("a\xff\xfe", upper, sizeof upper), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8000);
    EXPECT_STREQ(VLIBCErrGetFile(), "unicode_utf8_str_upper.cpp");
}
