// Tests of the raw-flash plan's pure logic: block counts at the erase-block boundary, the
// flash-size limit, the re-partitioning and the name look-ups.
#include <cstring>
#include <gtest/gtest.h>

#include "bootmedia/flash_plan.h"
#include "test_support.h"

namespace {

constexpr uint32_t kBlock = 0x20000;

// Builds a flash-directory entry with every other field zeroed; the name is copied only up to the
// field's length and gets no terminator of its own, so a name as long as the field fills it with
// no trailing zero.
FIS_ENTRY Entry(const char* name, uint32_t base, uint32_t size, uint32_t dataLength)
{
    FIS_ENTRY e;
    memset(&e, 0, sizeof e);
    memcpy(e.name, name, strnlen(name, sizeof e.name));
    e.flash_base = base;
    e.size = size;
    e.data_length = dataLength;
    return e;
}

TEST(FlashPlan, BlocksAtTheEraseBlockBoundary)
{
    // Each case gives a file size, the block count PlanRewrite must return and the spare blocks
    // left in a 4-block partition: kBlock + 1 bytes needs 2 blocks, leaving 4 - 2 = 2, while 4 *
    // kBlock + 1 needs 5, a balance of -1.
    struct Case {
        uint64_t fileSize;
        uint64_t blocks;
        int balance; // in a partition of 4 blocks
    } cases[] = {{0, 0, 4},          {1, 1, 3},          {kBlock, 1, 3},         {kBlock + 1, 2, 2},
                 {2 * kBlock, 2, 2}, {4 * kBlock, 4, 0}, {4 * kBlock + 1, 5, -1}};
    // The entry's data_length of 123 matches none of the file sizes, so the datalen check shows
    // the plan takes the file size and not the directory's value.
    const FIS_ENTRY entry = Entry("zImage", 0x40000, 4 * kBlock, 123);
    for (const Case& c : cases) {
        // A fresh zeroed record for each case, so no field set by an earlier case can pass a
        // check.
        PATCHINFO rec{};
        EXPECT_EQ(flashplan::PlanRewrite(rec, entry, c.fileSize, kBlock), c.blocks) << c.fileSize;
        EXPECT_EQ(rec.balance, c.balance) << c.fileSize;
        EXPECT_EQ(rec.datalen, c.fileSize);
        EXPECT_EQ(rec.fneedupdate, 1);
        EXPECT_EQ(rec.start, 0x40000u);
        EXPECT_EQ(rec.size, 4 * kBlock);
    }
}

TEST(FlashPlan, KeptPartitionTakesTheDirectoryValues)
{
    PATCHINFO rec{};
    rec.fneedupdate = 1;
    // The record starts marked for update; keeping it must clear the mark and copy datalen, size
    // and start from the entry, even a datalen past one block.
    flashplan::PlanKeep(rec, Entry("vendor", 0x100000, 2 * kBlock, kBlock + 1), kBlock);
    EXPECT_EQ(rec.datalen, kBlock + 1);
    EXPECT_EQ(rec.size, 2 * kBlock);
    EXPECT_EQ(rec.start, 0x100000u);
    EXPECT_EQ(rec.balance, 0);
    EXPECT_EQ(rec.fneedupdate, 0);
}

TEST(FlashPlan, FlashSizeLimitAtTheBlockCount)
{
    // FitsFlash compares the block count with the whole blocks in the flash size; with 16 * kBlock
    // + kBlock - 1 bytes the partial block does not count, so 16 still fits while 17 would not.
    EXPECT_TRUE(flashplan::FitsFlash(16, 16 * kBlock, kBlock));
    EXPECT_FALSE(flashplan::FitsFlash(17, 16 * kBlock, kBlock));
    EXPECT_TRUE(flashplan::FitsFlash(16, 16 * kBlock + kBlock - 1, kBlock)); // rounded down
}

// The flash layout with every partition two blocks long, laid out one after another.
class Repartition : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The loaded layout gives names and the record count; its sizes are overridden below so
        // the tests do not depend on them.
        UPDTLoadFlashLayout(plan);
        plan.eraseBlockSize = kBlock;
        for (int i = 0; i < plan.count; ++i) {
            // Record i starts at i * 8 blocks and is 8 blocks long, so the partitions abut with no
            // gap; the start and size checks below rely on this.
            plan.info[i].start = static_cast<uint32_t>(i) * 8 * kBlock;
            plan.info[i].size = 8 * kBlock;
        }
        // Cleared so the SyslogContains checks only see what this test logs.
        testsupport::ClearSyslog();
    }
    void SetBalances(std::initializer_list<int> balances)
    {
        // Balances go to records in order from 0, so the list must have no more entries than
        // plan.info has records.
        int i = 0;
        for (int b : balances)
            plan.info[i++].balance = b;
    }
    PatchContext plan;
};

TEST_F(Repartition, ShortImageTakesBlocksFromTheLargestSpare)
{
    // zImage 2 blocks short, rd.gz 5 spare, the boot loader with fewer spare blocks.
    SetBalances({1, -2, 5, 3, 0, 0});
    // The boot loader starts unmarked and must stay so, since it gives no blocks.
    plan.info[0].fneedupdate = 0;
    plan.info[1].fneedupdate = 1;
    PATCHINFO before[kPatchSlots];
    memcpy(before, plan.info, sizeof before);

    ASSERT_EQ(ErrUPDTAdjustPartitionSize(plan.info, plan.count, plan.eraseBlockSize), 0);

    const PATCHINFO& boot = plan.info[0];
    const PATCHINFO& zimage = plan.info[1];
    const PATCHINFO& rd = plan.info[2];
    EXPECT_EQ(boot.delta, 0);
    EXPECT_EQ(boot.fneedupdate, 0);
    // zImage takes 2 blocks: -2 + 2 = 0 balance, same start, 2 blocks longer; rd.gz, with 5 the
    // most spare among the movable records (the boot loader has 1, the 3 at record 3 is in a fixed
    // partition), gives 2, keeps 3 and starts 2 blocks later.
    EXPECT_EQ(zimage.delta, 2);
    EXPECT_EQ(zimage.balance, 0);
    EXPECT_EQ(zimage.start, before[1].start);
    EXPECT_EQ(zimage.size, before[1].size + 2 * kBlock);
    EXPECT_EQ(zimage.fneedupdate, 1);
    EXPECT_EQ(rd.delta, -2);
    EXPECT_EQ(rd.balance, 3);
    EXPECT_EQ(rd.start, before[2].start + 2 * kBlock);
    EXPECT_EQ(rd.size, before[2].size - 2 * kBlock);
    EXPECT_EQ(rd.fneedupdate, 1);
    for (int i = 3; i < plan.count; ++i) // vendor and later: fixed, untouched
        EXPECT_EQ(memcmp(&plan.info[i], &before[i], sizeof(PATCHINFO)), 0) << plan.info[i].part;
}

TEST_F(Repartition, TiesStayWithTheEarlierRecord)
{
    // The boot loader (record 0) and rd.gz spare as much: the boot loader gives.
    SetBalances({3, -1, 3, 0, 0, 0});
    // Records 0 and 2 both spare 3; record 0 gives one block, shrinking to 7, so record 1 starts
    // at 7 and grows to 9, and record 2 is neither changed nor marked.
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(plan.info, plan.count, plan.eraseBlockSize), 0);
    EXPECT_EQ(plan.info[0].delta, -1);
    EXPECT_EQ(plan.info[0].size, 7 * kBlock);
    EXPECT_EQ(plan.info[1].start, 7 * kBlock); // moved down by the block the boot loader gave
    EXPECT_EQ(plan.info[1].size, 9 * kBlock);
    EXPECT_EQ(plan.info[2].delta, 0);
    EXPECT_EQ(plan.info[2].fneedupdate, 0); // shift back to 0 before it
}

TEST_F(Repartition, NoDonorIsANegativeBalance)
{
    // Only fixed partitions have spare blocks.
    SetBalances({0, -1, 0, 4, 4, 4});
    // Every spare block lies in the fixed records 3 to 5, so no donor exists: -1, and the log line
    // carries the function's name.
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(plan.info, plan.count, plan.eraseBlockSize), -1);
    EXPECT_TRUE(testsupport::SyslogContains("ErrUPDTAdjustPartitionSize("));
    EXPECT_TRUE(testsupport::SyslogContains("): negative balance"));
}

TEST(FlashPlanNames, LookupsIgnoreCaseAndReportUnknownNames)
{
    PatchContext plan;
    UPDTLoadFlashLayout(plan);
    testsupport::ClearSyslog();
    // Names are matched without regard to case against the loaded layout.
    EXPECT_STREQ(SzUPDTGetDeviceByName(plan, "redboot config"), "/dev/mtd4");
    EXPECT_STREQ(SzUPDTGetDeviceByName(plan, "FIS Directory"), "/dev/mtd5");
    // An unknown name yields nullptr with its name logged; a null name is logged as a parameter
    // error.
    EXPECT_EQ(SzUPDTGetDeviceByName(plan, "velmcfg"), nullptr);
    EXPECT_TRUE(testsupport::SyslogContains("unknown partition name [velmcfg]"));
    EXPECT_EQ(SzUPDTGetDeviceByName(plan, nullptr), nullptr);
    EXPECT_TRUE(testsupport::SyslogContains("): parameter error"));

    // A 16-character name has no terminator inside the record.
    const FIS_ENTRY entries[] = {Entry("RedBoot", 0, kBlock, 1),
                                 Entry("ABCDEFGHIJKLMNOP", kBlock, kBlock, 1),
                                 Entry("zImage", 2 * kBlock, kBlock, 1)};
    // GetIdxByName matches without regard to case and returns -1 for an empty list or a mere
    // prefix such as "zImag".
    EXPECT_EQ(GetIdxByName("ZIMAGE", entries, 3), 2);
    // The match on a name that fills the whole field shows the comparison stops at the field's
    // end.
    EXPECT_EQ(GetIdxByName("abcdefghijklmnop", entries, 3), 1);
    EXPECT_EQ(GetIdxByName("zImage", entries, 0), -1);
    EXPECT_EQ(GetIdxByName("zImag", entries, 3), -1);

    // UPDTIsFixedPartition ignores case too and answers 1 for fixed partitions, 0 for movable
    // ones.
    for (const char* fixed : {"velmcfg", "VENDOR", "RedBoot Config", "FIS Directory"})
        EXPECT_EQ(UPDTIsFixedPartition(fixed), 1) << fixed;
    for (const char* movable : {"RedBoot", "zImage", "rd.gz"})
        EXPECT_EQ(UPDTIsFixedPartition(movable), 0) << movable;
}

} // namespace
