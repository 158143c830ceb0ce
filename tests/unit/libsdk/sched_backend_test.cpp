// Task backends: id allocation, the tasks file and its working copy, the crontab lines of
// each task type, the sync's rules (runner lines replaced, other lines kept, tasks cron would
// reject left out), the next trigger time at fixed clocks, plug-in hooks and the power
// backend. Every test runs in a root of its own (private_root.h).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "private_root.h"
#include "sched/velm_sched.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::InPrivateRoot;
using testsupport::ReadFile;
using testsupport::SyslogContains;
using testsupport::WriteFile;

namespace {

constexpr const char* kCrontab = "/etc/crontab";
constexpr const char* kTasks = "/usr/velm/etc/scheduled_tasks";
constexpr const char* kWork = "/tmp/scheduled_tasks";
constexpr const char* kHeader =
    "SHELL=/bin/sh\n17 * * * * root cd / && run-parts /etc/cron.hourly\n";

struct TaskDeleter {
    void operator()(PVELM_SCHED_TASK t) const { VELMSchedTaskFree(t); }
};
using Task = std::unique_ptr<VELM_SCHED_TASK, TaskDeleter>;

// A new task of the schedule backend, saved; its id.
int Create(int type, unsigned hour, unsigned min, const char* week = "1111111", unsigned repeat = 0,
           unsigned last = 0, unsigned month = 1, unsigned day = 1, bool enabled = true)
{
    Task t(VELMSchedTaskAlloc());
    if (!t) return -1;
    t->type = type;
    t->run_hour = hour;
    t->run_min = min;
    t->repeat_hour = repeat;
    t->last_work_hour = last;
    t->start_year = 2026;
    t->start_month = month;
    t->start_day = day;
    VELMSchedTaskSetWeek(t.get(), week);
    VELMSchedTaskSetEnabled(t.get(), enabled ? 1 : 0);
    VELMSchedTaskSetCmd(t.get(), "/usr/bin/true");
    VELMSchedTaskSetApp(t.get(), "app");
    if (VELMSchedTaskSave(t.get()) != 0) return -1;
    return t->id;
}

std::string RunnerLine(const std::string& schedule, int id)
{
    return schedule + "\troot\t/usr/velm/bin/velmschedtask --run id=" + std::to_string(id) + "\n";
}

TEST(SchedBackend, CrontabLineForEachTaskType)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        const int daily = Create(VELM_SCHED_TYPE_DAILY, 2, 30, "1111111", 6, 20);
        const int weekly = Create(VELM_SCHED_TYPE_WEEKLY, 7, 5, "0100010");
        const int monthly = Create(VELM_SCHED_TYPE_MONTHLY, 1, 0, "1111111", 0, 0, 1, 15);
        const int yearly = Create(VELM_SCHED_TYPE_YEARLY, 0, 45, "1111111", 0, 0, 3, 15);
        const int once = Create(VELM_SCHED_TYPE_ONCE, 12, 0, "1111111", 0, 0, 12, 24);
        const int off = Create(VELM_SCHED_TYPE_DAILY, 1, 1, "1111111", 0, 0, 1, 1, false);
        const int repeatBelowRun = Create(VELM_SCHED_TYPE_DAILY, 22, 0, "1111111", 4, 3);
        EXPECT_EQ(daily, 1);
        EXPECT_EQ(repeatBelowRun, 7);
        EXPECT_GT(off, 0);
        EXPECT_EQ(ReadFile(kCrontab),
                  std::string(kHeader) + RunnerLine("30\t2,8,14,20\t*\t*\t*", daily) +
                      RunnerLine("5\t7\t*\t*\t1,5", weekly) +
                      RunnerLine("0\t1\t15\t*\t*", monthly) +
                      RunnerLine("45\t0\t15\t3\t*", yearly) + RunnerLine("0\t12\t24\t12\t*", once) +
                      RunnerLine("0\t22\t*\t*\t*", repeatBelowRun));
    });
}

TEST(SchedBackend, IdAllocationTakesLowestFreeId)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        Task t(VELMSchedTaskAlloc());
        ASSERT_TRUE(t);
        EXPECT_STREQ(t->name, "Task 1"); // none stored: 1
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), i + 1);
        ASSERT_EQ(VELMSchedTaskDelete(3), 0);
        Task next(VELMSchedTaskAlloc());
        EXPECT_STREQ(next->name, "Task 3"); // 1, 2, 4 stored: 3
        EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 3);
        EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 5);
        EXPECT_EQ(VELMSchedTaskDelete(99), 0); // nothing to remove
    });
}

// A section that no longer loads as a task keeps its id: a new task never overwrites it.
TEST(SchedBackend, UnreadableSectionIsNotOverwritten)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        WriteFile(kTasks, "[1]\nid=1\nname=broken\n");
        EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 2);
        EXPECT_NE(ReadFile(kTasks).find("name=broken"), std::string::npos);
    });
}

TEST(SchedBackend, CreateWithoutNameNamesAfterId)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        for (int i = 1; i <= 6; ++i)
            ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), i);
        Task t(VELMSchedTaskAlloc());
        VELMSchedTaskSetName(t.get(), "");
        VELMSchedTaskSetApp(t.get(), "app");
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
        EXPECT_EQ(t->id, 7);
        EXPECT_STREQ(t->name, "Task 7");
        Task back(VELMSchedTaskAlloc());
        ASSERT_EQ(VELMSchedTaskLoad(7, back.get()), 0);
        EXPECT_STREQ(back->name, "Task 7");
        EXPECT_EQ(back->backend, VELM_SCHED_BACKEND_SCHEDULE);
    });
}

TEST(SchedBackend, EditLoadAndNotExisted)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        const int id = Create(VELM_SCHED_TYPE_DAILY, 4, 0);
        Task t(VELMSchedTaskAlloc());
        ASSERT_EQ(VELMSchedTaskLoad(id, t.get()), 0);
        VELMSchedTaskSetRunHour(t.get(), 5);
        VELMSchedTaskSetEnabled(t.get(), 0);
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
        EXPECT_EQ(ReadFile(kCrontab), kHeader); // disabled: no line
        Task back(VELMSchedTaskAlloc());
        ASSERT_EQ(VELMSchedTaskLoad(id, back.get()), 0);
        EXPECT_EQ(back->run_hour, 5u);
        EXPECT_FALSE(VELMSchedTaskIsEnabled(back.get()));
        EXPECT_STREQ(back->cmd, "/usr/bin/true");

        Task missing(VELMSchedTaskAlloc());
        EXPECT_EQ(VELMSchedTaskLoad(40, missing.get()), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
        EXPECT_EQ(missing->state, VELM_SCHED_STATE_NOT_EXISTED);
        missing->id = 40;
        EXPECT_EQ(VELMSchedTaskSave(missing.get()), -1); // editing needs the stored task
    });
}

TEST(SchedBackend, SyncKeepsOtherLinesAndEndsWithNewline)
{
    InPrivateRoot([] {
        // Root's crontab never starts a program from /tmp: the runner is root's own, and lines
        // of the former runner "/tmp/velmschedtask" go at the next sync. Other lines stay; the
        // last line lacked its line feed.
        EXPECT_STREQ(VELMSchedTaskRunnerGet(), "/usr/velm/bin/velmschedtask");
        WriteFile(kCrontab, std::string(kHeader) +
                                "0\t3\t*\t*\t*\troot\t/tmp/velmschedtask --run id=9\n"
                                "0\t4\t*\t*\t*\troot\t/usr/bin/keep");
        const int id = Create(VELM_SCHED_TYPE_DAILY, 6, 0);
        EXPECT_EQ(ReadFile(kCrontab), std::string(kHeader) +
                                          "0\t4\t*\t*\t*\troot\t/usr/bin/keep\n" +
                                          RunnerLine("0\t6\t*\t*\t*", id));
        // another runner (a setting): the default's lines are replaced as well
        ASSERT_EQ(VELMSchedTaskRunnerSet("/usr/velm/sbin/taskrunner"), 0);
        ASSERT_EQ(velmschedule_sync(), 0);
        EXPECT_EQ(ReadFile(kCrontab), std::string(kHeader) +
                                          "0\t4\t*\t*\t*\troot\t/usr/bin/keep\n" +
                                          "0\t6\t*\t*\t*\troot\t/usr/velm/sbin/taskrunner --run "
                                          "id=1\n");
        EXPECT_EQ(VELMSchedTaskRunnerSet("relative/path"), -1);
        EXPECT_EQ(VELMSchedTaskRunnerSet("/bin/with space"), -1);
        EXPECT_EQ(VELMSchedTaskRunnerSet("/bin/x%y"), -1);
    });
}

// One task cron would reject would silence the whole crontab: such tasks are left out (and
// logged); every other task keeps its line.
TEST(SchedBackend, SyncLeavesOutTasksCronWouldReject)
{
    struct Bad {
        const char* key;
        const char* value;
    } bad[] = {
        {"run min", "60"},   {"run hour", "24"},  {"repeat hour", "24"}, {"last work hour", "24"},
        {"start day", "0"},  {"start day", "32"}, {"start month", "13"}, {"week", "0000000"},
        {"week", "01x0000"}, {"week", "101"},
    };
    InPrivateRoot([&] {
        WriteFile(kCrontab, kHeader);
        const int good = Create(VELM_SCHED_TYPE_DAILY, 6, 0);
        std::string tasks = ReadFile(kTasks);
        int id = 100;
        for (const Bad& b : bad) {
            // a yearly or weekly task with one bad entry, written as the file holds it
            const char* type = strcmp(b.key, "week") == 0 ? "weekly" : "yearly";
            tasks += "\n[" + std::to_string(id) + "]\nid=" + std::to_string(id) + "\nname=bad " +
                     b.key +
                     "\nrun hour=1\nrun min=0\napp=a\napp name=a\n"
                     "action=a\ncmd=\nstate=enabled\ntype=" +
                     type +
                     "\nstart month=3\n"
                     "start day=4\nweek=0100000\n" +
                     b.key + "=" + b.value + "\n";
            ++id;
        }
        WriteFile(kTasks, tasks);
        unlink(kWork);
        testsupport::ClearSyslog();
        ASSERT_EQ(velmschedule_sync(), 0);
        EXPECT_EQ(ReadFile(kCrontab), std::string(kHeader) + RunnerLine("0\t6\t*\t*\t*", good));
        EXPECT_TRUE(
            SyslogContains("task [100] \"bad run min\" left out of the crontab: minute 60"));
        EXPECT_TRUE(SyslogContains("task [109] \"bad week\" left out of the crontab"));
    });
}

// /tmp is lost at a reboot: the next change starts from the persistent tasks file.
TEST(SchedBackend, ChangeAfterRebootKeepsStoredTasks)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 1);
        ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 2, 0), 2);
        unlink(kWork); // reboot
        Task listed(VELMSchedTaskAlloc());
        EXPECT_STREQ(listed->name, "Task 3");
        ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 3, 0), 3);
        PVELM_SCHED_TASK list = nullptr;
        EXPECT_EQ(VELMSchedTaskList(&list), 3);
        int ids[3] = {};
        int n = 0;
        for (PVELM_SCHED_TASK t = list; t && n < 3; t = t->next)
            ids[n++] = t->id;
        EXPECT_EQ(ids[0], 1);
        EXPECT_EQ(ids[2], 3);
        VELMSchedTaskListFree(list);
        EXPECT_EQ(ReadFile(kTasks), ReadFile(kWork));
    });
}

// A writer killed while it changed the store leaves its temporary files beside the tasks
// file or the working copy. The next change removes root's own (the crontab lock keeps live
// writers out); a file of another user under such a name in /tmp stays.
TEST(SchedBackend, LeftoversOfKilledWritersAreRemoved)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 1);
        const char* ours[] = {"/usr/velm/etc/scheduled_tasks.Ab3xYz",
                              "/usr/velm/etc/scheduled_tasks.Ab3xYz.Q1w2E3",
                              "/tmp/scheduled_tasks.k9LmN0"};
        for (const char* path : ours)
            WriteFile(path, "[9]\nid=9\n");
        WriteFile("/tmp/scheduled_tasks.Users1", "x");
        ASSERT_EQ(chown("/tmp/scheduled_tasks.Users1", 1000, 1000), 0);
        WriteFile("/usr/velm/etc/scheduled_tasks.conf", "kept");

        ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 2, 0), 2);
        struct stat st {};
        for (const char* path : ours)
            EXPECT_NE(lstat(path, &st), 0) << path << " left";
        EXPECT_EQ(lstat("/tmp/scheduled_tasks.Users1", &st), 0);
        EXPECT_EQ(ReadFile("/usr/velm/etc/scheduled_tasks.conf"), "kept");
    });
}

// The working copy in shared /tmp is read and replaced only as a file of its own: a link
// planted there is neither read (its target never reaches the store) nor written through.
TEST(SchedBackend, PlantedLinkAtWorkingCopyIsNotFollowed)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        WriteFile("/etc/victim", "[5]\nsecret=1\n");
        ASSERT_EQ(symlink("/etc/victim", kWork), 0);
        ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 1);
        EXPECT_EQ(ReadFile("/etc/victim"), "[5]\nsecret=1\n");
        EXPECT_EQ(ReadFile(kTasks).find("secret"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(lstat(kWork, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    });
}

// Any user may create "/tmp/scheduled_tasks" while it is absent. Only root's own regular file
// with one link, not writable by group or others, is read as the working copy; anything else
// is ignored (logged) and rebuilt from the persistent file: its tasks are never listed, never
// stored, never get a crontab line, and never take an id.
TEST(SchedBackend, HostileWorkingCopyIsIgnoredAndRebuilt)
{
    constexpr const char* kKeep = "/tmp/keep";
    struct Case {
        const char* name;
        void (*plant)(const std::string& planted);
        bool stays; // a full directory cannot be replaced: it stays, ignored
    } cases[] = {
        {"another owner",
         [](const std::string& planted) {
             WriteFile(kWork, planted);
             ASSERT_EQ(chown(kWork, 1000, 1000), 0);
         },
         false},
        {"group-writable",
         [](const std::string& planted) {
             WriteFile(kWork, planted);
             chmod(kWork, 0664);
         },
         false},
        {"other-writable",
         [](const std::string& planted) {
             WriteFile(kWork, planted);
             chmod(kWork, 0646);
         },
         false},
        {"hard link",
         [](const std::string& planted) {
             WriteFile(kKeep, planted);
             ASSERT_EQ(link(kKeep, kWork), 0);
         },
         false},
        {"symbolic link",
         [](const std::string& planted) {
             WriteFile(kKeep, planted);
             ASSERT_EQ(symlink(kKeep, kWork), 0);
         },
         false},
        {"directory",
         [](const std::string& planted) {
             ASSERT_EQ(mkdir(kWork, 0755), 0);
             WriteFile(std::string(kWork) + "/x", planted);
             ASSERT_EQ(chown(kWork, 1000, 1000), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InPrivateRoot([&] {
            WriteFile(kCrontab, kHeader);
            ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 1);
            // the stored task renamed, and two tasks more, as the store writes them
            std::string planted = ReadFile(kTasks);
            for (const char* id : {"2", "3"}) {
                std::string more = ReadFile(kTasks);
                more.replace(more.find("[1]"), 3, std::string("[") + id + "]");
                more.replace(more.find("id=1"), 4, std::string("id=") + id);
                planted += more;
            }
            for (size_t at; (at = planted.find("Task ")) != std::string::npos;)
                planted.replace(at, 5, "planted");
            ASSERT_EQ(unlink(kWork), 0);
            c.plant(planted);
            testsupport::ClearSyslog();

            Task fresh(VELMSchedTaskAlloc()); // id allocation: the stored task only
            EXPECT_STREQ(fresh->name, "Task 2");
            EXPECT_TRUE(SyslogContains("Ignored [/tmp/scheduled_tasks]"));
            PVELM_SCHED_TASK list = nullptr;
            ASSERT_EQ(VELMSchedTaskList(&list), 1);
            EXPECT_STREQ(list->name, "Task 1");
            VELMSchedTaskListFree(list);
            ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 2, 0), 2);
            EXPECT_EQ(ReadFile(kTasks).find("planted"), std::string::npos);
            EXPECT_EQ(ReadFile(kCrontab), std::string(kHeader) + RunnerLine("0\t1\t*\t*\t*", 1) +
                                              RunnerLine("0\t2\t*\t*\t*", 2));
            struct stat st {};
            ASSERT_EQ(lstat(kWork, &st), 0);
            if (c.stays) {
                EXPECT_TRUE(S_ISDIR(st.st_mode));
            } else {
                // rebuilt: root's own copy of the stored tasks
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_uid, 0u);
                EXPECT_EQ(st.st_nlink, 1u);
                EXPECT_EQ(st.st_mode & 07777, 0644u);
                EXPECT_EQ(ReadFile(kWork), ReadFile(kTasks));
            }
            if (access(kKeep, F_OK) == 0) {
                EXPECT_EQ(ReadFile(kKeep), planted); // not written through
            }
        });
    }
}

// /tmp full: the persistent file takes the change but the working copy cannot be replaced.
// The stale copy goes (reads fall back to the stored file) and the change succeeds; the next
// change neither drops the task nor hands out its id again.
TEST(SchedBackend, WorkingCopyThatCannotBeReplacedIsRemoved)
{
    InPrivateRoot([] {
        // a small /tmp of its own over the appliance's (whose overlays keep working beneath)
        ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=1777"), 0);
        WriteFile(kCrontab, kHeader);
        ASSERT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 1);
        {
            int fd = open("/tmp/fill", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            char block[512] = {};
            while (write(fd, block, sizeof block) > 0) {
            }
            while (write(fd, block, 1) > 0) {
            }
            close(fd);
        }
        testsupport::ClearSyslog();
        EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 2, 0), 2);
        EXPECT_TRUE(SyslogContains("Copy sched conf failed. [/usr/velm/etc/scheduled_tasks] -> "
                                   "[/tmp/scheduled_tasks]"));
        EXPECT_TRUE(SyslogContains("Change stored in [/usr/velm/etc/scheduled_tasks]"));
        EXPECT_NE(access(kWork, F_OK), 0);
        EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 3, 0), 3);
        PVELM_SCHED_TASK list = nullptr;
        EXPECT_EQ(VELMSchedTaskList(&list), 3);
        VELMSchedTaskListFree(list);
        EXPECT_EQ(ReadFile(kCrontab), std::string(kHeader) + RunnerLine("0\t1\t*\t*\t*", 1) +
                                          RunnerLine("0\t2\t*\t*\t*", 2) +
                                          RunnerLine("0\t3\t*\t*\t*", 3));
        ASSERT_EQ(unlink("/tmp/fill"), 0);
        EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 4, 0), 4);
        EXPECT_EQ(ReadFile(kWork), ReadFile(kTasks)); // the next change rebuilds it
    });
}

// The crontab lock's directory or file made by another user is refused: a change fails
// (nothing stored) rather than going ahead unlocked.
TEST(SchedBackend, LockOfAnotherUserIsRefused)
{
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "directory" : "lock file");
        InPrivateRoot([&] {
            WriteFile(kCrontab, kHeader);
            ASSERT_EQ(mkdir("/tmp/lock", 0755), 0);
            if (whole) {
                ASSERT_EQ(chown("/tmp/lock", 1000, 1000), 0);
            } else {
                WriteFile("/tmp/lock/lock_crontab", "");
                ASSERT_EQ(chown("/tmp/lock/lock_crontab", 1000, 1000), 0);
            }
            testsupport::ClearSyslog();
            EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), -1);
            EXPECT_NE(access(kTasks, F_OK), 0);
            EXPECT_EQ(ReadFile(kCrontab), kHeader);
            EXPECT_TRUE(SyslogContains(whole ? "Lock directory [/tmp/lock] refused: owner 1000, "
                                               "mode 0755"
                                             : "Lock file [/tmp/lock/lock_crontab] refused: "
                                               "owner 1000, mode 0644"));
        });
    }
}

// Concurrent creators in several processes: each task gets an id of its own and a line.
TEST(SchedBackend, ConcurrentCreatorsGetDistinctIds)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        constexpr int kWriters = 3, kEach = 6;
        testsupport::InProcesses(kWriters, [](int w) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i)
                failures += Create(VELM_SCHED_TYPE_DAILY, w, i) < 0;
            return failures;
        });
        PVELM_SCHED_TASK list = nullptr;
        EXPECT_EQ(VELMSchedTaskList(&list), kWriters * kEach);
        VELMSchedTaskListFree(list);
        const std::string crontab = ReadFile(kCrontab);
        EXPECT_NE(crontab.find("--run id=18\n"), std::string::npos);
    });
}

time_t At(int year, int month, int day, int hour, int min)
{
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    return timegm(&tm);
}

TEST(SchedTrigger, NextTriggerTimeAtFixedClocks)
{
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        int type;
        unsigned hour, min, repeat, last;
        const char* week;
        unsigned year, month, day; // start date
        time_t now;
        const char* expected;
    } cases[] = {
        // daily at 10:00, at 10:00: tomorrow (a run counts only when strictly later)
        {1, 10, 0, 0, 0, "1111111", 2026, 1, 1, At(2026, 5, 4, 10, 0), "2026-05-05 10:00"},
        {1, 10, 0, 0, 0, "1111111", 2026, 1, 1, At(2026, 5, 4, 9, 59), "2026-05-04 10:00"},
        // repeats: the next step today
        {1, 2, 30, 6, 20, "1111111", 2026, 1, 1, At(2026, 5, 4, 9, 0), "2026-05-04 14:30"},
        {1, 2, 30, 6, 20, "1111111", 2026, 1, 1, At(2026, 12, 31, 21, 0), "2027-01-01 02:30"},
        // once: before, on and after its date
        {0, 8, 0, 0, 0, "1111111", 2026, 6, 1, At(2026, 5, 4, 9, 0), "2026-06-01 08:00"},
        {0, 8, 0, 0, 0, "1111111", 2026, 6, 1, At(2026, 6, 1, 7, 0), "2026-06-01 08:00"},
        {0, 8, 0, 0, 0, "1111111", 2026, 6, 1, At(2026, 6, 1, 9, 0), "N/A"},
        {0, 8, 0, 0, 0, "1111111", 2026, 6, 1, At(2026, 7, 1, 7, 0), "N/A"},
        // weekly Monday and Friday; 2026-05-04 is a Monday
        {2, 6, 0, 0, 0, "0100010", 2026, 1, 1, At(2026, 5, 4, 7, 0), "2026-05-08 06:00"},
        {2, 6, 0, 0, 0, "0100010", 2026, 1, 1, At(2026, 5, 9, 7, 0), "2026-05-11 06:00"},
        {2, 6, 0, 0, 0, "0000000", 2026, 1, 1, At(2026, 5, 4, 7, 0), "2026-05-12 06:00"},
        // monthly on the 15th; on the 31st past the end of February it rolls into March
        {3, 1, 0, 0, 0, "1111111", 2026, 1, 15, At(2026, 5, 4, 7, 0), "2026-05-15 01:00"},
        {3, 1, 0, 0, 0, "1111111", 2026, 1, 15, At(2026, 5, 15, 7, 0), "2026-06-15 01:00"},
        {3, 1, 0, 0, 0, "1111111", 2026, 1, 31, At(2026, 1, 31, 7, 0), "2026-03-03 01:00"},
        // yearly on 15 March, and on 29 February in a leap year
        {4, 0, 45, 0, 0, "1111111", 2026, 3, 15, At(2026, 5, 4, 7, 0), "2027-03-15 00:45"},
        {4, 0, 45, 0, 0, "1111111", 2026, 3, 15, At(2027, 3, 1, 7, 0), "2027-03-15 00:45"},
        {4, 0, 45, 0, 0, "1111111", 2024, 2, 29, At(2024, 3, 1, 7, 0), "2025-03-01 00:45"},
    };
    for (const Case& c : cases) {
        VELM_SCHED_TASK t{};
        t.type = c.type;
        t.run_hour = c.hour;
        t.run_min = c.min;
        t.repeat_hour = c.repeat;
        t.last_work_hour = c.last;
        strcpy(t.week, c.week);
        t.start_year = c.year;
        t.start_month = c.month;
        t.start_day = c.day;
        ASSERT_EQ(VELMSchedTaskNextTriggerTime(&t, c.now), 0);
        EXPECT_STREQ(t.next_trigger_time, c.expected)
            << "type " << c.type << " at " << c.now << " start " << c.year << "-" << c.month << "-"
            << c.day;
    }
}

// An edit runs the plug-ins before and after with both records; a creation runs the post
// stage with its result. No plug-in directory: nothing runs.
TEST(SchedPlugins, EditAndCreateHooks)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        const int id = Create(VELM_SCHED_TYPE_DAILY, 4, 0);
        mkdir("/usr/velm/etc/task_scheduler.d", 0755);
        WriteFile("/usr/velm/etc/task_scheduler.d/10-record",
                  "#!/bin/sh\necho \"$1 $2 RESULT=$RESULT ORG=$ORG_NAME/$ORG_HOUR "
                  "NEW=$NEW_NAME/$NEW_HOUR/$NEW_TASK_ID\" >> /tmp/hooks\n");
        chmod("/usr/velm/etc/task_scheduler.d/10-record", 0755);
        Task t(VELMSchedTaskAlloc());
        ASSERT_EQ(VELMSchedTaskLoad(id, t.get()), 0);
        VELMSchedTaskSetRunHour(t.get(), 9);
        VELMSchedTaskSetName(t.get(), std::string(40, 'n').c_str());
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
        const std::string cut(31, 'n'); // values are cut to 31 characters
        EXPECT_EQ(ReadFile("/tmp/hooks"),
                  "task_edit pre RESULT=0 ORG=Task 1/4 NEW=" + cut + "/9/1\n" +
                      "task_edit post RESULT=0 ORG=Task 1/4 NEW=" + cut + "/9/1\n");
        unlink("/tmp/hooks");
        EXPECT_EQ(Create(VELM_SCHED_TYPE_DAILY, 1, 0), 2);
        EXPECT_EQ(ReadFile("/tmp/hooks"), "task_create post RESULT=0 ORG=/ NEW=Task 2/1/2\n");
    });
}

TEST(SchedPower, PowerScheduleAsTasks)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        WriteFile("/etc/power_sched.conf", "# power schedule\npoweron=1111111 07:30 enabled\n");
        PVELM_SCHED_TASK list = nullptr;
        ASSERT_EQ(VELMSchedTaskList(&list), 1);
        ASSERT_TRUE(list);
        const int onId = list->id;
        EXPECT_EQ(onId, 61270730); // power on, every day (mask 127), 07:30
        EXPECT_EQ(list->backend, VELM_SCHED_BACKEND_POWER);
        EXPECT_STREQ(list->app_args, "poweron");
        EXPECT_STREQ(list->edit_dialog, "VELM.VDS.TaskScheduler.AutoPower");
        VELMSchedTaskListFree(list);

        Task off(static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK))));
        off->backend = VELM_SCHED_BACKEND_POWER;
        ASSERT_EQ(VELMSchedTaskLoad(-1, off.get()), 0);
        VELMSchedTaskSetAppArgs(off.get(), "poweroff");
        VELMSchedTaskSetWeekly(off.get());
        VELMSchedTaskSetWeek(off.get(), "0111110");
        VELMSchedTaskSetRunHour(off.get(), 23);
        ASSERT_EQ(VELMSchedTaskSave(off.get()), 0);
        EXPECT_EQ(off->id, 70620000 + 2300);
        EXPECT_EQ(ReadFile("/etc/power_sched.conf"),
                  "# power schedule\npoweron=1111111 07:30 enabled\n"
                  "poweroff=0111110 23:00 enabled\n");
        Task back(VELMSchedTaskAlloc());
        ASSERT_EQ(VELMSchedTaskLoad(off->id, back.get()), 0);
        EXPECT_TRUE(VELMSchedTaskIsWeekly(back.get()));
        EXPECT_EQ(ReadFile(kCrontab), kHeader); // power tasks make no crontab lines

        // the feasibility check refuses a power-off schedule
        WriteFile("/usr/velm/bin/velm_poweroff_feasible_check", "#!/bin/sh\nexit 1\n");
        chmod("/usr/velm/bin/velm_poweroff_feasible_check", 0755);
        VELMSchedTaskSetRunHour(back.get(), 22);
        EXPECT_EQ(VELMSchedTaskSave(back.get()), -1);

        EXPECT_EQ(VELMSchedTaskDelete(onId), 0);
        EXPECT_EQ(ReadFile("/etc/power_sched.conf"),
                  "# power schedule\npoweroff=0111110 23:00 enabled\n");
    });
}

} // namespace
