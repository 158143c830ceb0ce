// Device-library readers of the appliance's configuration: disk names, LUN backup tasks and
// the line editor of ntp.conf, at their real paths in a root of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class DeviceConf : public ::testing::Test {
  protected:
    // Each test writes under /etc or /etc.defaults, so SetUp first calls REQUIRE_PRIVATE_ROOT.
    void SetUp() override { REQUIRE_PRIVATE_ROOT(); }
};

TEST_F(DeviceConf, DiskNames)
{
    std::filesystem::create_directories("/etc.defaults");
    // maxdisks 4 makes sda to sdd internal. Expansion units then take the next names in listed
    // order by their disk counts, and "broken" takes none.
    WriteFile("/etc.defaults/velminfo.conf", "maxdisks=\"4\"\nesata_disks=\"sdq, sdr\"\n"
                                             "expansion_units=\"VX4-1:4,broken,VX2-2:2\"\n");
    struct {
        const char* disk;
        int kind, number;
        const char* unit;
    } cases[] = {
        {"sda", DISK_KIND_INTERNAL, 1, ""},       {"/dev/sdd", DISK_KIND_INTERNAL, 4, ""},
        {"sde", DISK_KIND_EXPANSION, 1, "VX4-1"}, {"sdh", DISK_KIND_EXPANSION, 4, "VX4-1"},
        {"sdi", DISK_KIND_EXPANSION, 1, "VX2-2"}, {"sdj", DISK_KIND_EXPANSION, 2, "VX2-2"},
        {"sdk", DISK_KIND_OTHER, 0, ""}, // beyond every unit
        {"sdr", DISK_KIND_ESATA, 0, ""}, // listed, even where an index would fit
        {"sdA", DISK_KIND_OTHER, 0, ""},          {"usb1", DISK_KIND_OTHER, 0, ""},
        {"sd", DISK_KIND_OTHER, 0, ""},           {"sdaa", DISK_KIND_OTHER, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk);
        DISK_PATH_INFO info;
        // Every name is parsed with result 1, even one of kind other.
        ASSERT_EQ(disk_path_parse(c.disk, &info), 1);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.number, c.number);
        EXPECT_STREQ(info.unit, c.unit);
    }
    // Without a maxdisks setting no disk is internal.
    WriteFile("/etc.defaults/velminfo.conf", "esata_disks=\"sda\"\n");
    DISK_PATH_INFO info;
    ASSERT_EQ(disk_path_parse("sdb", &info), 1);
    EXPECT_EQ(info.kind, DISK_KIND_OTHER);
    EXPECT_EQ(disk_path_parse(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST_F(DeviceConf, LunBackupTask)
{
    const std::string file = "/tmp/lunbkptask.conf";
    // The quoted and unquoted forms of dest_type both read as "1". A field absent from the section
    // reads as an empty string.
    WriteFile(file, "[local]\n\tdest_type=\"0\"\n\tfull_path=\"docs/lun\"\n"
                    "[remote]\n\tbkp_ip=\"10.0.0.2\"\n\tdest_type=1\n");
    VELM_LUNBKP_TASK task;
    ASSERT_EQ(VELMLunBkpTaskGet(file.c_str(), "remote", &task), 1);
    EXPECT_STREQ(task.name, "remote");
    EXPECT_STREQ(task.bkp_ip, "10.0.0.2");
    EXPECT_STREQ(task.bkp_server, "");
    EXPECT_STREQ(task.dest_type, "1");
    ASSERT_EQ(VELMLunBkpTaskGet(file.c_str(), "local", &task), 1);
    EXPECT_STREQ(task.full_path, "docs/lun");
    // An absent task gives 0 with VLIBC_ERR_NOT_FOUND; a file that does not exist gives -1.
    EXPECT_EQ(VELMLunBkpTaskGet(file.c_str(), "absent", &task), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
    EXPECT_EQ(VELMLunBkpTaskGet("/tmp/no-such-file", "local", &task), -1);
}

TEST_F(DeviceConf, NtpLineEditor)
{
    WriteFile("/etc/ntp.conf", "driftfile /var/lib/ntp.drift\nserver a\n");
    // A null line removes the line with that key and returns 1; a second call finds none and
    // returns 0.
    EXPECT_EQ(VELMNtpConfLineSet("driftfile", nullptr, 0), 1);
    EXPECT_EQ(VELMNtpConfLineSet("driftfile", nullptr, 0), 0);
    EXPECT_EQ(VELMNtpConfLineSet("server", "server b", VLIBC_LINE_BEGIN), 1); // replaced
    EXPECT_EQ(VELMNtpConfLineSet("prefer", "server c prefer", 0), 1);         // appended
    // The driftfile line is gone, server is replaced where it stood, and the new line is at the
    // end.
    EXPECT_EQ(ReadFile("/etc/ntp.conf"), "server b\nserver c prefer\n");
}

} // namespace
