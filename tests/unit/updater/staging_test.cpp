// The pure rules of the staging step: unpack or move, the progress value while unpacking,
// and the system patch file table.
#include <gtest/gtest.h>

#include <cstring>

#include "staging.h"
#include "test_support.h"

TEST(Staging, UnpackNeedsMoreThanTotalPlus10239KB)
{
    struct {
        int64_t total, freeKB;
        bool room;
    } cases[] = {{100, 100 + 10240, true},
                 {100, 100 + 10239, false},
                 {0, 1 << 30, false},
                 {-5, 1 << 30, false}};
    for (const auto& c : cases)
        EXPECT_EQ(UPDTStagingHasRoom(c.total, c.freeKB), c.room) << c.total << " " << c.freeKB;
}

TEST(Staging, ProgressValue)
{
    struct {
        int64_t bytes, extractKB;
        int value;
    } cases[] = {{0, 1000, 0},         {512000, 1000, 35}, // half: 50 * 0.7
                 {1024000, 1000, 70},                      // all of it
                 {2048000, 1000, 140}, // past the expected size: the computed value is written
                 {1024, 3, 23},        // 33 * 0.7 truncated
                 {4096, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(UPDTStagingProgress(c.bytes, c.extractKB), c.value) << c.bytes;
}

TEST(Staging, SystemPatchFileTable)
{
    char buffer[1024];
    memset(buffer, 'x', sizeof(buffer));
    int count = 0;
    ASSERT_EQ(system_patch_file_get(buffer, sizeof(buffer), &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(buffer, "zImage");
    EXPECT_STREQ(buffer + 64, "rd.bin");
    EXPECT_STREQ(buffer + 128, "updater");
    EXPECT_STREQ(buffer + 192, "VERSION");
    EXPECT_EQ(buffer[256], 'x'); // 256 bytes at most

    char small[70];
    memset(small, 'x', sizeof(small));
    ASSERT_EQ(system_patch_file_get(small, 66, &count), 0);
    EXPECT_EQ(std::string(small + 64, 2), "rd"); // cut, without a terminator
    EXPECT_EQ(small[66], 'x');

    testsupport::ClearSyslog();
    EXPECT_EQ(system_patch_file_get(nullptr, 10, &count), -1);
    EXPECT_EQ(system_patch_file_get(buffer, 0, &count), -1);
    EXPECT_EQ(system_patch_file_get(buffer, 10, nullptr), -1);
    ASSERT_FALSE(testsupport::Syslog().empty());
    EXPECT_EQ(testsupport::Syslog()[0].text.find("system_patch_file_get:"), 0u);
    EXPECT_TRUE(testsupport::SyslogContains("parameter cannot be NULL"));
}
