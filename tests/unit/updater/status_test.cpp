// Status files: the progress record and its writer, the update log and the result keys.
#include <gtest/gtest.h>

#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "private_root.h"
#include "run_settings.h"
#include "status.h"
#include "test_support.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Spot-checks the code-to-key table: keys are not unique (26 and 33 both give "error_patch", 32
// and 35 both "error_mkfs"), and codes outside the table give nullptr rather than a fallback key.
TEST(ResultKeys, TableHasItsFixedKeysInOrder)
{
    // A count of 51 makes 0..50 the valid codes, so -1 and 51 below are the first values past each
    // end.
    ASSERT_EQ(kResultKeyCount, 51);
    struct {
        int code;
        const char* key;
    } cases[] = {{0, "upgrade_success"},
                 {3, "error_dirop"},
                 {5, "error_bootmediaop"},
                 {7, "error_read_patch_ver"},
                 {12, "error_company"},
                 {16, "error_bootmedia_space"},
                 {23, "error_memory"},
                 {24, "error_reboot"},
                 {25, "error_ha_remote"},
                 {26, "error_patch"},
                 {32, "error_mkfs"},
                 {33, "error_patch"},
                 {35, "error_mkfs"},
                 {41, "error_apply_lock"},
                 {46, "error_download"},
                 {48, "error_upgrade_local_volume_abnormal"},
                 {49, "error_ha_is_not_healthy"},
                 {50, "error_update_unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(UPDTResultKey(c.code), c.key) << c.code;
    EXPECT_EQ(UPDTResultKey(-1), nullptr);
    EXPECT_EQ(UPDTResultKey(51), nullptr);
    // Every slot of the table must hold a key, so no code inside the range can yield nullptr.
    for (int code = 0; code < kResultKeyCount; ++code)
        EXPECT_NE(kResultKeys[code], nullptr);
}

// Each record is the stage letter, a colon, the signed value, a colon and six blanks; for example
// 'P' with 100 gives "P:100:" plus six blanks, 12 characters.
TEST(Progress, RecordFormat)
{
    struct {
        char stage;
        int value;
        const char* record;
    } cases[] = {{'A', 0, "A:0:      "},
                 {'P', 100, "P:100:      "},
                 {'C', -26, "C:-26:      "},
                 {'R', -50, "R:-50:      "}};
    for (const auto& c : cases) {
        char buffer[20];
        int len = UPDTFormatProgress(buffer, sizeof(buffer), c.stage, c.value);
        EXPECT_STREQ(buffer, c.record);
        // The returned length must stay below the 20-byte buffer, so the longest case, "C:-26:"
        // plus six blanks (12 characters), fits with room to spare.
        EXPECT_LT(len, 20);
    }
}

// The writer does not truncate: the old 12-byte record's last byte, a blank, outlives the 11-byte
// new one, and because every record ends in blanks only blanks are ever left over.
TEST(StatusFile, ShorterRecordLeavesOnlyBlanksBehind)
{
    TempDir dir;
    std::string path = dir.file("progress");
    ASSERT_EQ(UPDTWriteStatusFile(path.c_str(), "P:100:      ", 1), 0); // created
    ASSERT_EQ(UPDTWriteStatusFile(path.c_str(), "A:10:      ", 1), 0);
    EXPECT_EQ(ReadFile(path), "A:10:       "); // the record and seven blanks
}

TEST(StatusFile, LockHeldElsewhereGivesUpWithoutWriting)
{
    TempDir dir;
    std::string path = dir.file("progress");
    WriteFile(path, "C:40:      ");
    int holder = open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    // With another descriptor holding an exclusive flock, the writer returns -2 whatever its last
    // argument and leaves the old record untouched.
    EXPECT_EQ(UPDTWriteStatusFile(path.c_str(), "C:50:      ", 1), -2);
    EXPECT_EQ(UPDTWriteStatusFile(path.c_str(), "C:50:      ", 0), -2);
    EXPECT_EQ(ReadFile(path), "C:40:      ");
    close(holder);
    // Once close() drops the other lock, the same call succeeds.
    EXPECT_EQ(UPDTWriteStatusFile(path.c_str(), "C:50:      ", 0), 0);
    EXPECT_EQ(ReadFile(path), "C:50:      ");
}

TEST(StatusFile, PlantedLinkIsNotFollowed)
{
    TempDir dir;
    std::string victim = dir.file("victim"), link = dir.file("progress");
    WriteFile(victim, "precious data");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // A symbolic link at the record's path makes the write fail with -1, and the file it points to
    // keeps its contents.
    EXPECT_EQ(UPDTWriteStatusFile(link.c_str(), "A:0:      ", 1), -1);
    EXPECT_EQ(ReadFile(victim), "precious data");
}

TEST(StatusFile, UnwritableLocationFails)
{
    // A missing directory gives -1, unlike the -2 of a held lock.
    EXPECT_EQ(UPDTWriteStatusFile("/nonexistent-dir/progress", "A:0:      ", 1), -1);
}

// The functions under test write fixed system paths, so each test runs them in a private root.
class FixedPaths : public ::testing::Test {
  protected:
    // Runs `body` in a root of its own, with a small /var/log.
    static void InRoot(const std::function<void()>& body)
    {
        testsupport::InPrivateRoot([&] {
            std::string why;
            // If the mount fails, ASSERT_TRUE returns from this lambda, so body never runs.
            ASSERT_TRUE(testsupport::MountSmallTmpfs("/var/log", 1 << 20, "", &why)) << why;
            body();
        });
    }
};

TEST_F(FixedPaths, SetProgressWritesTheRecord)
{
    InRoot([&] {
        EXPECT_EQ(UPDTSetProgress('P', 100), 0);
        // Both records are 12 characters long, so the second overwrites the first exactly and
        // leaves no trailing blanks.
        EXPECT_EQ(UPDTSetProgress('C', -26), 0);
        EXPECT_EQ(ReadFile(kProgressFile), "C:-26:      ");
    });
}

TEST_F(FixedPaths, LogLineIsTimeTabText)
{
    InRoot([&] {
        UPDTLog("Start of the update...");
        // A null text adds nothing, which is why the log must be exactly one line long.
        UPDTLog(nullptr);
        std::string log = ReadFile(kUpdateLogFile);
        // "%Y/%m/%d %H:%M:%S", a tab, the text and a newline.
        const std::string shape = "####/##/## ##:##:##\tStart of the update...\n";
        ASSERT_EQ(log.size(), shape.size()) << log;
        for (size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == '#')
                EXPECT_TRUE(isdigit(static_cast<unsigned char>(log[i]))) << log;
            else
                EXPECT_EQ(log[i], shape[i]) << log;
        }
    });
}

TEST_F(FixedPaths, LogTrimKeepsTenThousandBytesAndEmptiesMore)
{
    InRoot([&] {
        // Trimming a log that does not exist must not create one.
        UPDTLogTrim();
        EXPECT_NE(access(kUpdateLogFile, F_OK), 0); // a missing log stays missing

        WriteFile(kUpdateLogFile, std::string(10000, 'x'));
        UPDTLogTrim();
        // A log of exactly 10000 bytes is kept whole.
        EXPECT_EQ(ReadFile(kUpdateLogFile).size(), 10000u);

        WriteFile(kUpdateLogFile, std::string(10001, 'x'));
        UPDTLogTrim();
        // One byte past the limit empties the log instead of cutting it back to 10000 bytes.
        EXPECT_EQ(ReadFile(kUpdateLogFile).size(), 0u);
    });
}

TEST_F(FixedPaths, ExtraMessageIsAQuotedKey)
{
    InRoot([&] {
        // Removing the file first means the check sees only this call's output: the key extramsg
        // with the text in double quotes, then a newline.
        unlink(kMessageFile);
        UPDTSetExtraMessage("Please upgrade to VOM 4.0 first.");
        EXPECT_EQ(ReadFile(kMessageFile), "extramsg=\"Please upgrade to VOM 4.0 first.\"\n");
    });
}

TEST_F(FixedPaths, ProgressRecordThatCannotBeWrittenIsLoggedOnce)
{
    InRoot([&] {
        // A link planted at the record's name is not followed: the write fails, the run goes on,
        // and the log says so once rather than at every record.
        ASSERT_EQ(symlink("/nonexistent-target", kProgressFile), 0);
        testsupport::ClearSyslog();
        // Each call returns -1, yet the loop below expects the failure in the syslog only once
        // across both calls.
        EXPECT_EQ(UPDTSetProgress('A', 10), -1);
        EXPECT_EQ(UPDTSetProgress('P', 0), -1);
        int told = 0;
        for (const auto& line : testsupport::Syslog())
            if (line.text.find("progress record cannot be written: /tmp/update.progress") !=
                std::string::npos)
                ++told;
        EXPECT_EQ(told, 1);
        unlink(kProgressFile);
    });
}
