// Volume and file-system queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <syslog.h>
#include <unistd.h>

#include "private_root.h"
#include "test_support.h"
#include "velm_volume.h"
#include "vlibc_err.h"
#include "vlibc_list.h"

// Each row gives a path, the result of volume_path_parse and, when the result is 1, the volume
// number and kind it must report. The rows show that "/volume" alone counts as volume 0, that a
// letter after the digits refuses internal and expansion paths, and that a path under another
// directory is refused.
TEST(VolumePath, Kinds)
{
    struct {
        const char* path;
        int rc, number, kind;
    } cases[] = {
        {"/volume1", 1, 1, VOLUME_KIND_INTERNAL},
        {"/volume1/share", 1, 1, VOLUME_KIND_INTERNAL},
        {"/volume", 1, 0, VOLUME_KIND_INTERNAL},
        {"/volume12", 1, 12, VOLUME_KIND_INTERNAL},
        {"/volume1a", 0, 0, 0},
        {"/volumeUSB2/usbshare", 1, 2, VOLUME_KIND_USB},
        {"/volumeUSB", 1, 0, VOLUME_KIND_USB},
        {"/volumeSATA1x", 1, 1, VOLUME_KIND_SATA}, // leading number, no further check
        {"/volumeX3", 1, 3, VOLUME_KIND_EXPANSION},
        {"/volumeX3b", 0, 0, 0}, // never taken for an internal volume
        {"/mnt/volume1", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting both fields at -9 shows any field the parser forgot to set. Only rows with
        // result 1 compare the fields, because for 0 the test makes no claim about what info
        // holds.
        VOLUME_PATH_INFO info = {-9, -9};
        EXPECT_EQ(volume_path_parse(c.path, &info), c.rc) << c.path;
        if (c.rc != 1) continue;
        EXPECT_EQ(info.number, c.number) << c.path;
        EXPECT_EQ(info.kind, c.kind) << c.path;
    }
    // Clearing the captured syslog first means the count below covers only the "/nope" call. A
    // path that is not a volume must log exactly one message, at debug priority.
    testsupport::ClearSyslog();
    VOLUME_PATH_INFO info;
    EXPECT_EQ(volume_path_parse("/nope", &info), 0);
    ASSERT_EQ(testsupport::Syslog().size(), 1u);
    EXPECT_EQ(testsupport::Syslog()[0].priority, LOG_DEBUG);
    // A null path is an argument error (-1 with VLIBC_ERR_INVALID_ARGUMENT), unlike a path that is
    // merely not a volume, which gives 0.
    EXPECT_EQ(volume_path_parse(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

// fs_type_code maps a type name and a magic number to a code. The name decides where the two
// disagree: "ext4" with an unrelated magic still gives 3, and "ext3" with the same magic as "ext4"
// gives 2. An unrecognised name gives 0, while proc and overlay give -1.
TEST(FsType, Codes)
{
    struct {
        const char* type;
        unsigned long magic;
        int code;
    } cases[] = {{"ext4", 0xef53, 3},     {"ext4", 0x12345, 3},    {"vfat", 0x4d44, 1},
                 {"ext3", 0xef53, 2},     {"nfs", 0x6969, 2},      {"tmpfs", 0x1021994, 2},
                 {"ntfs", 0x5346544e, 4}, {"fuse", 0x65735546, 4}, {"cifs", 0xff534d42, 5},
                 {"hfsplus", 0x482b, 6},  {"iso9660", 0x9660, 7},  {"udf", 0x15013346, 8},
                 {"x", 0x25521814, 0},    {"proc", 0x9fa0, -1},    {"overlay", 0x794c7630, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(fs_type_code(c.type, c.magic), c.code) << c.type;
}

class Mounts : public ::testing::Test {
  protected:
    // Each mount test needs the process's private root, so the tmpfs mounts below never reach the
    // machine's namespace. Without that root the test is skipped.
    void SetUp() override { REQUIRE_PRIVATE_ROOT(); }
};

// Two tmpfs mounts are stacked on one point. fs_info_get must describe the one mounted last
// ("upperdev", read-only, 2 MiB), not the one underneath.
TEST_F(Mounts, InfoReportsTheUpperOfStackedMounts)
{
    testsupport::TempDir dir;
    std::string point = dir.file("mnt");
    std::filesystem::create_directories(point);
    ASSERT_EQ(mount("lowerdev", point.c_str(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_EQ(mount("upperdev", point.c_str(), "tmpfs", MS_RDONLY, "size=2m"), 0);
    FS_INFO* info = nullptr;
    EXPECT_EQ(fs_info_get(point.c_str(), &info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->path, point.c_str());
    EXPECT_STREQ(info->device, "upperdev");
    // The test expects tmpfs to be classed as FS_TYPE_EXT. Access 2 comes from the MS_RDONLY
    // mount, and total is 2u << 20 = 2097152 bytes, the size=2m option.
    EXPECT_EQ(info->type, FS_TYPE_EXT); // tmpfs
    EXPECT_EQ(info->access, 2);
    EXPECT_EQ(info->total, 2u << 20);
    fs_info_free(info);

    // For a directory with nothing mounted on it, fs_info_get returns 0 and resets the out pointer
    // to null.
    EXPECT_EQ(fs_info_get(dir.file("nothing-mounted").c_str(), &info), 0);
    EXPECT_EQ(info, nullptr);
    // Two unmounts are needed to pop both stacked mounts, the upper one first.
    umount(point.c_str());
    umount(point.c_str());
}

TEST_F(Mounts, EnumFiltersByPrefixAndAccess)
{
    testsupport::TempDir dir;
    std::string rw = dir.file("volume1"), ro = dir.file("volume2"), other = dir.file("other");
    for (const auto& p : {rw, ro, other})
        std::filesystem::create_directories(p);
    ASSERT_EQ(mount("v1", rw.c_str(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_EQ(mount("v2", ro.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);
    ASSERT_EQ(mount("o", other.c_str(), "tmpfs", 0, "size=1m"), 0);
    // The prefix ".../volume" matches ".../volume1" and ".../volume2" but not ".../other", so it
    // is compared as a string prefix, not as a directory.
    std::string prefix = dir.file("volume");

    struct {
        unsigned access;
        std::vector<std::string> points;
    } cases[] = {{0, {rw, ro}},
                 {FS_ACCESS_RW, {rw}},
                 {FS_ACCESS_RO, {ro}},
                 {FS_ACCESS_RW | FS_ACCESS_RO, {rw, ro}}};
    // Access 0 means no filter, and setting both bits gives the same list as 0. The expected lists
    // keep rw before ro, the order in which they were mounted.
    for (const auto& c : cases) {
        PSZLIST list = VLIBCSzListAlloc(512);
        FS_PATH_FILTER filter = {prefix.c_str(), c.access};
        ASSERT_EQ(fs_path_enum(&filter, &list), 0);
        std::vector<std::string> got;
        for (int i = 0; i < list->count; ++i)
            got.push_back(VLIBCSzListGet(list, i));
        EXPECT_EQ(got, c.points) << c.access;
        VLIBCSzListFree(list);
    }
    // A null filter with a null list is refused with -1.
    EXPECT_EQ(fs_path_enum(nullptr, nullptr), -1);

    EXPECT_GT(fs_get_fs_avail_size(rw.c_str()), 0u);
    // A missing path and a null path both report 0 available bytes.
    EXPECT_EQ(fs_get_fs_avail_size(dir.file("missing/x").c_str()), 0u);
    EXPECT_EQ(fs_get_fs_avail_size(nullptr), 0u);
    for (const auto& p : {rw, ro, other})
        umount(p.c_str());
}

TEST_F(Mounts, BootDeviceFlag)
{
    std::string why;
    // manutil_is_usb_boot reads /proc/sys/kernel/velm_dyn_module, so a small tmpfs over that
    // directory lets the test write the file. The table shows that surrounding whitespace and a
    // sign are accepted, that any nonzero number gives 1, and that empty, blank or non-numeric
    // content, or a missing file, gives 0.
    ASSERT_TRUE(testsupport::MountSmallTmpfs("/proc/sys/kernel", 1 << 16, "", &why)) << why;
    const char* flag = "/proc/sys/kernel/velm_dyn_module";
    struct {
        const char* content; // nullptr: no file
        int answer;
    } cases[] = {{"0\n", 0}, {"1\n", 1},   {"7", 1},   {" -3\n", 1}, {"+0", 0},
                 {"", 0},    {" \n\t", 0}, {"abc", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        // Removing the file before each row lets the nullptr row see no file at all.
        unlink(flag);
        if (c.content) testsupport::WriteFile(flag, c.content);
        EXPECT_EQ(manutil_is_usb_boot(), c.answer) << (c.content ? c.content : "(none)");
    }
    testsupport::ClearSyslog();
    char buffer[4];
    // A null buffer and a zero length are each refused with -1. The check below matches the log
    // text exactly as the library spells it.
    EXPECT_EQ(disk_sys_device_path_get(nullptr, 10), -1);
    EXPECT_EQ(disk_sys_device_path_get(buffer, 0), -1);
    EXPECT_TRUE(testsupport::SyslogContains(
        "out put szDevPath can not be NULL and path length can't be zero"));
}
