// The partitioning tool's output as the system-partition check reads it: the tabular form
// of current tools and the appliance's one-line form.
#include <gtest/gtest.h>

#include "capacity.h"

namespace {

// Tabular output: a disk header block, then a column header and one line per partition. The hda1
// line carries a "*" boot flag before its start column, and hda10 sits after hda1, so asking for
// partition 10 must pick the line whose device is exactly hda10.
const char* kTable = "Disk /dev/hda: 1 GiB, 1073741824 bytes, 2097152 sectors\n"
                     "Units: sectors of 1 * 512 = 512 bytes\n"
                     "Sector size (logical/physical): 512 bytes / 512 bytes\n"
                     "I/O size (minimum/optimal): 512 bytes / 512 bytes\n"
                     "Disklabel type: dos\n"
                     "Disk identifier: 0x76298020\n"
                     "\n"
                     "Device     Boot   Start     End Sectors   Size Id Type\n"
                     "/dev/hda1  *       2048  532129  530082 258.8M 83 Linux\n"
                     "/dev/hda2        532130  732129  200000  97.7M 82 Linux swap / Solaris\n"
                     "/dev/hda3       1333332 1433331  100000  48.8M fd Linux raid autodetect\n"
                     "/dev/hda10      1433332 1533331  100000  48.8M 83 Linux\n";

} // namespace

// Each case names a partition and expects its sector count, start and type. Partition 4 has no
// line, so -1 is expected and the outputs are not checked.
TEST(PartitionOutput, TabularFormSelectsThePartitionsLine)
{
    struct {
        int partition;
        int64_t sectors;
        uint64_t start;
        uint32_t type;
    } cases[] = {{1, 530082, 2048, 0x83},
                 {2, 200000, 532130, 0x82},
                 {3, 100000, 1333332, 0xfd},
                 {10, 100000, 1433332, 0x83},
                 {4, -1, 0, 0}};
    for (const auto& c : cases) {
        uint64_t start = 0;
        uint32_t type = 0;
        // The sector count is the return value, while start and type come back through the
        // pointers. The Id column is read as hex, so "fd" gives 0xfd and "83" gives 0x83.
        EXPECT_EQ(RCParsePartitionOutput(kTable, c.partition, "hda", &start, &type), c.sectors)
            << c.partition;
        if (c.sectors < 0) continue;
        EXPECT_EQ(start, c.start) << c.partition;
        EXPECT_EQ(type, c.type) << c.partition;
    }
}

// One-line form: device, start, end, sectors and Id, separated by spaces or tabs, with no header.
TEST(PartitionOutput, OneLineForm)
{
    struct {
        const char* output;
        int64_t sectors;
        uint64_t start;
        uint32_t type;
    } cases[] = {
        {"/dev/hda1          63  530144  530082  83  Linux\n", 530082, 63, 0x83},
        {"/dev/hda3\t1333332\t1433331\t100000\tfd\tLinux raid\n", 100000, 1333332, 0xfd},
        {"/dev/hda1 63 530144 530082 83\n", -1, 0, 0}, // the type must be followed by a blank
        {"/dev/hda1 63 530144\n", -1, 0, 0},
        {"", -1, 0, 0},
    };
    for (const auto& c : cases) {
        uint64_t start = 0;
        uint32_t type = 0;
        EXPECT_EQ(RCParsePartitionOutput(c.output, 1, "hda", &start, &type), c.sectors) << c.output;
        if (c.sectors < 0) continue;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(type, c.type);
    }
}

// Older header with a "#sectors" column: partition 2 gives 1060290 sectors starting at 1060290,
// with type 0x82.
TEST(PartitionOutput, OlderToolsHeader)
{
    const char* output = "Disk /dev/hda: 1023 cylinders, 16 heads, 63 sectors/track\n"
                         "Units = sectors of 512 bytes, counting from 0\n"
                         "\n"
                         "   Device Boot    Start       End   #sectors  Id  System\n"
                         "/dev/hda1            63   1060289   1060227  83  Linux\n"
                         "/dev/hda2       1060290   2120579   1060290  82  Linux swap\n";
    uint64_t start = 0;
    uint32_t type = 0;
    EXPECT_EQ(RCParsePartitionOutput(output, 2, "hda", &start, &type), 1060290);
    EXPECT_EQ(start, 1060290u);
    EXPECT_EQ(type, 0x82u);
}

// A null device or partition number 0 gets -1.
TEST(PartitionOutput, MissingDeviceOrNumber)
{
    uint64_t start;
    uint32_t type;
    EXPECT_EQ(RCPartitionConfigs(1, nullptr, &start, &type), -1);
    EXPECT_EQ(RCPartitionConfigs(0, "/dev/hda", &start, &type), -1);
}
