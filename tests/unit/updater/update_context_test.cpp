// The staging volume of a run is opened once, as a directory that is not a link, and the run
// keeps writing to the directory it opened even when the name is replaced under it (the
// volume is shared: users can rename and plant links there).
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"
#include "update_context.h"

namespace {

void SetVolume(UpdateContext& ctx, const std::string& path)
{
    ASSERT_LT(path.size(), sizeof ctx.settings.stagingVolume) << path;
    snprintf(ctx.settings.stagingVolume, sizeof ctx.settings.stagingVolume, "%s", path.c_str());
}

TEST(UpdateContext, StagingVolumeIsOpenedOnceAndNeverThroughALink)
{
    testsupport::TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("vol").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("elsewhere").c_str(), 0755));
    ASSERT_EQ(0, symlink("elsewhere", dir.file("link").c_str()));

    UpdateContext refused;
    SetVolume(refused, dir.file("link"));
    EXPECT_EQ(-1, UPDTStagingVolumeFd(refused));

    UpdateContext ctx;
    SetVolume(ctx, dir.file("vol"));
    const int fd = UPDTStagingVolumeFd(ctx);
    ASSERT_GE(fd, 0);
    struct stat opened {};
    ASSERT_EQ(0, fstat(fd, &opened));

    // The name now leads elsewhere: later uses still get the directory opened first.
    ASSERT_EQ(0, rename(dir.file("vol").c_str(), dir.file("vol.old").c_str()));
    ASSERT_EQ(0, symlink("elsewhere", dir.file("vol").c_str()));
    EXPECT_EQ(fd, UPDTStagingVolumeFd(ctx));
    struct stat old {};
    ASSERT_EQ(0, stat(dir.file("vol.old").c_str(), &old));
    EXPECT_EQ(opened.st_ino, old.st_ino);
}

} // namespace
