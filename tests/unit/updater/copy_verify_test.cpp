// Tests of the image copy and read-back on plain files (no progress total, so no progress
// file is written).
#include <gtest/gtest.h>

#include "bootmedia/copy_verify.h"
#include "bootmedia/patchinfo.h"
#include "test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Bytes follow i*31+7 modulo 256 (7, 38, 69, ...), repeating every 256, so a flipped or shifted
// byte differs from the source at that offset.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 31 + 7);
    return data;
}

class CopyVerify : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::ClearSyslog(); }
    testsupport::TempDir dir;
    // Default-constructed with no total, so copy and verify only add to done.
    CopyProgress counters; // no total: no progress records
};

TEST_F(CopyVerify, EmptyImageIsRefusedWithoutAMessage)
{
    const std::string src = dir.file("img"), dst = dir.file("dev");
    WriteFile(src, "");
    WriteFile(dst, "");
    // A zero expected length, a zero buffer size and a null source each return -1 without logging.
    EXPECT_EQ(UPDTCopyFile(counters, src.c_str(), dst.c_str(), 0, 16384), -1);
    EXPECT_EQ(UPDTVerifyFile(counters, src.c_str(), dst.c_str(), 0, 8192), -1);
    EXPECT_EQ(UPDTCopyFile(counters, src.c_str(), dst.c_str(), 1, 0), -1);
    EXPECT_EQ(UPDTCopyFile(counters, nullptr, dst.c_str(), 1, 16384), -1);
    EXPECT_TRUE(testsupport::Syslog().empty());
}

TEST_F(CopyVerify, CopiesIntoTheExistingFileWithoutTruncatingAndVerifies)
{
    const std::string image = Pattern(40000);
    const std::string src = dir.file("img"), dst = dir.file("dev");
    WriteFile(src, image);
    WriteFile(dst, std::string(50000, '\xFF'));
    ASSERT_EQ(UPDTCopyFile(counters, src.c_str(), dst.c_str(), 40000, 16384), 0);
    // The 10000 bytes past the image stay 0xFF: the destination is written in place without
    // truncation, as a partition would be.
    EXPECT_EQ(ReadFile(dst), image + std::string(10000, '\xFF'));
    EXPECT_EQ(UPDTVerifyFile(counters, src.c_str(), dst.c_str(), 40000, 8192), 0);
    // done sums both passes: 40000 copied plus 40000 read back gives 80000.
    EXPECT_EQ(counters.done, 80000);
    EXPECT_TRUE(testsupport::Syslog().empty());

    // The destination must exist: it is a partition, never created.
    EXPECT_EQ(UPDTCopyFile(counters, src.c_str(), dir.file("none").c_str(), 40000, 16384), -1);
    EXPECT_TRUE(testsupport::SyslogContains("(UPDTCopyFile) open [" + dir.file("none") +
                                            "] error: (2) No such file or directory."));
}

TEST_F(CopyVerify, LengthOtherThanExpectedIsOnlyWarned)
{
    const std::string src = dir.file("img"), dst = dir.file("dev");
    WriteFile(src, Pattern(20000));
    WriteFile(dst, "");
    // The copy writes all 20000 bytes the source holds, not the expected 10000, and only warns;
    // errno is 0, hence "Success".
    EXPECT_EQ(UPDTCopyFile(counters, src.c_str(), dst.c_str(), 10000, 16384), 0);
    EXPECT_EQ(ReadFile(dst), Pattern(20000));
    EXPECT_TRUE(testsupport::SyslogContains("updater:"));
    EXPECT_TRUE(
        testsupport::SyslogContains("(UPDTCopyFile) read file [" + src +
                                    "] only 20000 bytes, 10000 bytes needed: (0) Success."));
    EXPECT_EQ(UPDTVerifyFile(counters, src.c_str(), dst.c_str(), 10000, 8192), 0);
}

TEST_F(CopyVerify, DifferenceInTheSecondBufferIsReportedAtItsStart)
{
    const std::string image = Pattern(20000);
    std::string flash = image;
    // Byte 8292 lies in the second 8192-byte buffer; the report names that buffer's start, 8192,
    // not the byte itself.
    flash[8192 + 100] ^= 0x01;
    const std::string src = dir.file("img"), dst = dir.file("dev");
    WriteFile(src, image);
    WriteFile(dst, flash);
    EXPECT_EQ(UPDTVerifyFile(counters, src.c_str(), dst.c_str(), 20000, 8192), -1);
    EXPECT_TRUE(testsupport::SyslogContains("(UPDTVerifyFile) compare file [" + src + "] vs [" +
                                            dst + "] error at offset 0x8192"));
}

TEST_F(CopyVerify, ShorterDestinationFailsTheReadBack)
{
    const std::string image = Pattern(20000);
    const std::string src = dir.file("img"), dst = dir.file("dev");
    WriteFile(src, image);
    // Only 12000 of 20000 bytes are present, so a read of the destination comes up short and the
    // read-back fails.
    WriteFile(dst, image.substr(0, 12000));
    EXPECT_EQ(UPDTVerifyFile(counters, src.c_str(), dst.c_str(), 20000, 8192), -1);
    EXPECT_TRUE(testsupport::SyslogContains("(UPDTVerifyFile) read file [" + dst + "] error:"));
}

} // namespace
