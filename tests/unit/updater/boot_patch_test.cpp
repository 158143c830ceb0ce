// Replacing the checksum lines of one image (the boot-images-only install): the first line
// that names the image gives way to the package's line where it stands, further lines of the
// image go, every other line stays. And which images a package brings.
#include "bootmedia/boot_patch.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "bootmedia/patchinfo.h"

#include "test_support.h"
#include "update_context.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(ReplaceLineByPattern, ReplacesTheImagesLinesAndKeepsTheOthers)
{
    TempDir dir;
    const std::string source = dir.file("package.velm"), target = dir.file("device.velm");
    WriteFile(source, "1 10 rd.bin 12 40\n7 70 zImage 71 99\n8 80 zImage 81 1\n");
    struct Case {
        const char* what;
        std::string target;
        std::string expected;
    } cases[] = {
        {"one line of the image, replaced where it stands", "5 50 zImage 50 3\n6 60 vendor 61 4\n",
         "7 70 zImage 71 99\n6 60 vendor 61 4\n"},
        {"several lines of the image, a last line without newline",
         "5 50 zImage 50 3\n2 20 rd.bin 21 5\n5 51 zImage 52 3",
         "7 70 zImage 71 99\n2 20 rd.bin 21 5\n"},
        {"the summary line stays below the data lines",
         "7 70 zImage 71 99\n6 60 vendor 61 4\n#Velmcksum 130 132 103\n",
         "7 70 zImage 71 99\n6 60 vendor 61 4\n#Velmcksum 130 132 103\n"},
        {"no line of the image yet", "6 60 vendor 61 4", "6 60 vendor 61 4\n7 70 zImage 71 99\n"},
        {"an empty target", "", "7 70 zImage 71 99\n"},
    };
    for (const auto& c : cases) {
        WriteFile(target, c.target);
        EXPECT_EQ(0, UPDTReplaceLineByPattern(source.c_str(), target.c_str(), "zImage")) << c.what;
        EXPECT_EQ(c.expected, ReadFile(target)) << c.what;
    }
}

TEST(ReplaceLineByPattern, FailsWithoutTouchingTheTarget)
{
    TempDir dir;
    const std::string source = dir.file("package.velm"), target = dir.file("device.velm");
    WriteFile(source, "1 10 rd.bin 12 40\n");
    WriteFile(target, "5 50 zImage 50 3\n");
    testsupport::ClearSyslog();
    // The pattern is a plain, case-significant substring.
    EXPECT_EQ(-1, UPDTReplaceLineByPattern(source.c_str(), target.c_str(), "rd.BIN"));
    EXPECT_TRUE(testsupport::SyslogContains("Pattern [rd.BIN] doesn't present in [" + source));
    EXPECT_EQ(-1, UPDTReplaceLineByPattern(dir.file("none").c_str(), target.c_str(), "rd"));
    EXPECT_EQ(-1, UPDTReplaceLineByPattern(source.c_str(), dir.file("none").c_str(), "rd"));
    EXPECT_EQ(-1, UPDTReplaceLineByPattern(source.c_str(), target.c_str(), nullptr));
    EXPECT_TRUE(testsupport::SyslogContains("Bad parameter"));
    EXPECT_EQ("5 50 zImage 50 3\n", ReadFile(target));
    // Nothing is left beside the files.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(2, entries);
}

// The images are looked up in the run's update directory, wherever the process is: a
// missing required image fails with its name, an image that cannot be looked up fails naming
// the function.
TEST(BootInitPatch, RefusesMissingOrUnreadableImages)
{
    TempDir dir;
    UpdateContext ctx;
    snprintf(ctx.settings.updateDir, sizeof ctx.settings.updateDir, "%s", dir.path().c_str());
    UPDTLoadBootDeviceLayout(ctx.plan);
    WriteFile(dir.file("zImage"), "kernel");
    WriteFile(dir.file("rd.bin"), "ramdisk");
    testsupport::ClearSyslog();
    EXPECT_EQ(-1, VELMBootInitPatch(ctx));
    EXPECT_TRUE(testsupport::SyslogContains("updater:"));
    EXPECT_TRUE(testsupport::SyslogContains(" Lake of vendor for upgrade"));

    ASSERT_EQ(0, unlink(dir.file("zImage").c_str()));
    ASSERT_EQ(0, symlink("zImage", dir.file("zImage").c_str())); // a loop: ELOOP, not ENOENT
    testsupport::ClearSyslog();
    EXPECT_EQ(-1, VELMBootInitPatch(ctx));
    EXPECT_TRUE(testsupport::SyslogContains("VELMBootInitPatch("));
    EXPECT_TRUE(testsupport::SyslogContains("): failed to stat file zImage"));

    WriteFile(dir.file("vendor"), "vendor");
    ASSERT_EQ(0, unlink(dir.file("zImage").c_str()));
    WriteFile(dir.file("zImage"), "kernel");
    EXPECT_EQ(0, VELMBootInitPatch(ctx));
    for (int i = 0; i < ctx.plan.count; ++i)
        EXPECT_EQ(1, ctx.plan.info[i].fneedupdate) << ctx.plan.info[i].file;
}

} // namespace
