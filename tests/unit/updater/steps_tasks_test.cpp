// Migrations of scheduled jobs: obsolete crontab lines, crontab schedules that become tasks,
// task commands. Each runs in a root of its own at the real paths.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "configupdate/steps_tasks.h"
#include "private_root.h"
#include "test_support.h"
#include "step_env.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class Tasks : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_ROOT(); }
};

// Lines of the two dropped jobs go; the rest stays byte for byte; a crontab without them is
// not rewritten at all.
TEST_F(Tasks, CrondConf)
{
    const std::string keep = "SHELL=/bin/sh\n"
                             "# vacuumdb once ran here (grep -v dropped comments too)\n"
                             "10\t3\t*\t*\t*\troot\t/usr/bin/keep\n";
    WriteFile("/etc/crontab", keep + "0\t4\t*\t*\t0\troot\t/usr/bin/vacuumdb -a\n" +
                                  "5\t*\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n" +
                                  "0\t1\t*\t*\t*\troot\t/bin/rm -f /var/log/*.txt\n");
    chmod("/etc/crontab", 0644);
    EXPECT_EQ(UpdateCrondConf(kTestStepEnv), 0);
    EXPECT_EQ(ReadFile("/etc/crontab"), "SHELL=/bin/sh\n10\t3\t*\t*\t*\troot\t/usr/bin/keep\n"
                                        "0\t1\t*\t*\t*\troot\t/bin/rm -f /var/log/*.txt\n");
    struct stat before, after;
    ASSERT_EQ(stat("/etc/crontab", &before), 0);
    EXPECT_EQ(before.st_mode & 07777, 0644u);
    EXPECT_EQ(UpdateCrondConf(kTestStepEnv), 0);
    ASSERT_EQ(stat("/etc/crontab", &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino); // untouched, not rewritten with the same lines
    EXPECT_TRUE(testsupport::SyslogContains("UpdateCrondConf"));
}

} // namespace
