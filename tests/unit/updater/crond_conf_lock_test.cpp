// The system crontab filter (UpdateCrondConf) and the crontab lock every writer of
// "/etc/crontab" holds: a change another writer makes under the lock is never lost, and a lock
// that cannot be had leaves the crontab alone. Runs in a root of its own at the real paths.
#include <gtest/gtest.h>

#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "configupdate/steps_tasks.h"
#include "private_root.h"
#include "test_support.h"
#include "sched/velm_sched.h"
#include "vlibc.h"
#include "step_env.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

constexpr const char* kCrontab = "/etc/crontab";
constexpr const char* kLockFile = "/tmp/lock/lock_crontab";
const std::string kBefore = "SHELL=/bin/sh\n"
                            "10\t3\t*\t*\t*\troot\t/usr/bin/keep\n"
                            "0\t4\t*\t*\t0\troot\t/usr/bin/vacuumdb -a\n";
const std::string kAdded = "0\t5\t*\t*\t*\troot\t/usr/bin/added\n";

class CrondConfLock : public ::testing::Test {
  protected:
    // Runs `body` in a root of its own with the crontab as it was.
    static void InRoot(const std::function<void()>& body)
    {
        testsupport::InPrivateRoot([&] {
            WriteFile(kCrontab, kBefore);
            chmod(kCrontab, 0644);
            body();
        });
    }
};

// Another writer holds the lock across its read-modify-write of the crontab (as the task
// scheduler's sync does) and commits only after the filter was started. The filter waits for
// it and filters the writer's crontab: both changes are kept.
TEST_F(CrondConfLock, WaitsForAnotherWriter)
{
    InRoot([&] {
        ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
        int ready[2], commit[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(commit), 0);
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            int fd = open(kLockFile, O_RDONLY | O_CREAT, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
            const std::string read = ReadFile(kCrontab);
            char go = 1;
            if (write(ready[1], &go, 1) != 1 || ::read(commit[0], &go, 1) != 1) _exit(3);
            WriteFile("/etc/crontab.writer", read + kAdded);
            if (rename("/etc/crontab.writer", kCrontab) != 0) _exit(4);
            _exit(0); // the lock goes with the process
        }
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        pid_t filter = fork();
        ASSERT_GE(filter, 0);
        if (filter == 0) _exit(UpdateCrondConf(kTestStepEnv) == 0 ? 0 : 1);
        // Give an unlocked filter the chance to finish first; a locked one waits for the writer.
        int status = 0;
        bool filterDone = false;
        for (int i = 0; i < 100 && !filterDone; ++i) {
            filterDone = waitpid(filter, &status, WNOHANG) == filter;
            if (!filterDone) usleep(20 * 1000);
        }
        ASSERT_EQ(write(commit[1], &go, 1), 1);
        int writerStatus = 0;
        waitpid(writer, &writerStatus, 0);
        EXPECT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0);
        if (!filterDone) waitpid(filter, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ReadFile(kCrontab),
                  "SHELL=/bin/sh\n10\t3\t*\t*\t*\troot\t/usr/bin/keep\n" + kAdded);
        for (int fd : {ready[0], ready[1], commit[0], commit[1]})
            close(fd);
    });
}

// A lock directory of another user is refused: the step fails and the crontab stays.
TEST_F(CrondConfLock, RefusedLockLeavesCrontab)
{
    InRoot([&] {
        ASSERT_EQ(mkdir("/tmp/lock", 0755), 0);
        ASSERT_EQ(chown("/tmp/lock", 1000, 1000), 0);
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateCrondConf(kTestStepEnv), -1);
        EXPECT_EQ(ReadFile(kCrontab), kBefore);
        EXPECT_TRUE(testsupport::SyslogContains("Failed to lock crontab"));
        ASSERT_EQ(system("rm -rf /tmp/lock"), 0);
    });
}

// A crontab written before the task runner left /tmp still starts "/tmp/velmschedtask", which
// any user could plant. The filter moves those lines at the next start-up (the stored task
// gets its line with the runner at its root-owned path, a line of a task no longer stored
// goes), and a crontab without such a line is not rewritten.
TEST_F(CrondConfLock, LinesOfTheFormerRunnerMove)
{
    InRoot([&] {
        ASSERT_EQ(system("mkdir -p /usr/velm/etc && rm -f /tmp/scheduled_tasks "
                         "/usr/velm/etc/scheduled_tasks"),
                  0);
        PVELM_SCHED_TASK task = VELMSchedTaskAlloc();
        ASSERT_NE(task, nullptr);
        task->run_hour = 2;
        task->run_min = 30;
        VELMSchedTaskSetCmd(task, "/usr/bin/true");
        VELMSchedTaskSetApp(task, "app");
        ASSERT_EQ(VELMSchedTaskSave(task), 0);
        const std::string id = std::to_string(task->id);
        VELMSchedTaskFree(task);
        const std::string newLine =
            "30\t2\t*\t*\t*\troot\t/usr/velm/bin/velmschedtask --run id=" + id + "\n";
        const std::string old = "SHELL=/bin/sh\n10\t3\t*\t*\t*\troot\t/usr/bin/keep\n"
                                "30\t2\t*\t*\t*\troot\t/tmp/velmschedtask --run id=" +
                                id +
                                "\n"
                                "0\t1\t*\t*\t*\troot\t/tmp/velmschedtask --run id=77\n";
        WriteFile(kCrontab, old);

        EXPECT_EQ(UpdateCrondConf(kTestStepEnv), 0);
        const std::string moved = ReadFile(kCrontab);
        EXPECT_EQ(moved, "SHELL=/bin/sh\n10\t3\t*\t*\t*\troot\t/usr/bin/keep\n" + newLine);

        struct stat before {
        }, after{};
        ASSERT_EQ(stat(kCrontab, &before), 0);
        EXPECT_EQ(UpdateCrondConf(kTestStepEnv), 0);
        ASSERT_EQ(stat(kCrontab, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "a crontab without old lines is rewritten";
        EXPECT_EQ(ReadFile(kCrontab), moved);
    });
}

} // namespace
