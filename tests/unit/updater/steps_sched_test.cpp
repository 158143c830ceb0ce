// Migrations into the task scheduler: old crontab schedules of backups, SMART tests, power-off
// and automatic update, and the time service's crontab line and ntp.conf. Each runs in a root
// of its own at the real paths, against the real task store and crontab.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "configupdate/steps_tasks.h"
#include "private_root.h"
#include "sched/velm_sched.h"
#include "test_support.h"
#include "vlibc.h"
#include "step_env.h"

using testsupport::ReadFile;
using testsupport::SyslogContains;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

// Every test crontab starts with these two lines. Comparing the crontab against them shows that
// only the migrated lines went.
constexpr const char* kCrontabHead = "MAILTO=\"\"\nPATH=/sbin:/bin:/usr/sbin:/usr/bin\n";

class Sched : public ::testing::Test {
  protected:
    // Runs `body` in a root of its own with the directories the steps expect.
    static void InRoot(const std::function<void()>& body)
    {
        // Each body gets a fresh private root with the lunbkp and /etc.defaults directories.
        // Clearing the syslog first means SyslogContains sees only the body's messages.
        testsupport::InPrivateRoot([&] {
            fs::create_directories("/usr/velm/etc/lunbkp");
            fs::create_directories("/etc.defaults");
            testsupport::ClearSyslog();
            body();
        });
    }
};

// Tasks by name.
std::map<std::string, VELM_SCHED_TASK> Tasks()
{
    // Every section of the task store is parsed as an id with atoi and loaded. A section that does
    // not load is skipped, and tasks sharing a name keep the last one loaded.
    std::map<std::string, VELM_SCHED_TASK> out;
    PSZLIST list = VLIBCSzListAlloc(1024);
    if (VLIBCFileEnumSection("/usr/velm/etc/scheduled_tasks", &list) > 0) {
        for (int i = 0; i < list->count; ++i) {
            VELM_SCHED_TASK* task = VELMSchedTaskAlloc();
            if (task && VELMSchedTaskLoad(atoi(VLIBCSzListGet(list, i)), task) == 0)
                out[task->name] = *task;
            VELMSchedTaskFree(task);
        }
    }
    VLIBCSzListFree(list);
    return out;
}

std::string Value(const char* file, const char* section, const char* key)
{
    char value[256] = "";
    if (VLIBCFileGetSectionValue(file, section, key, value, sizeof value) < 0) return "<none>";
    return value;
}

TEST_F(Sched, BackupSchedulesBecomeTasks)
{
    InRoot([&] {
        // One section name holds a single quote and double quotes, to test the quoting of the
        // command. The "unscheduled" section has no crontab line.
        WriteFile("/etc/velmlocalbkp.conf", "[Daily docs]\n\tbkp_folders=\"/docs\"\n"
                                            "[it's \"mine\"]\n\tbkp_folders=\"/x\"\n"
                                            "[unscheduled]\n\tbkp_folders=\"/y\"\n");
        // The two LUN sections with crontab lines differ in that remote has a bkp_ip and local has
        // none. The third section has no crontab line at all.
        WriteFile("/usr/velm/etc/lunbkp/lunbkptask.conf",
                  "[remote]\n\tbkp_ip=\"10.0.0.2\"\n\tdest_type=\"7\"\n"
                  "[local]\n\tdest_type=\"7\"\n"
                  "[unscheduled lun]\n\tdest_type=\"7\"\n");
        // "0 2-20/6 * * 1,3" must become a weekly task starting at 2:00 and repeating every 6
        // hours until 20:00. Its week string, with Sunday first, is "0101000", for Monday and
        // Wednesday. The keep line is no backup and must stay.
        WriteFile("/etc/crontab",
                  std::string(kCrontabHead) +
                      "0\t2-20/6\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily docs\"\n"
                      "30\t1\t*\t*\t*\troot\t/usr/velm/bin/velmlocalbkp -a \"it's \"mine\"\"\n"
                      "0\t4\t*\t*\t0\troot\t/usr/velm/bin/velmlunbkp --eq \"remote\"\n"
                      "0\t5\t*\t*\t6\troot\t/usr/velm/bin/velmlunbkp --eq \"local\"\n"
                      "20\t4\t*\t*\t*\troot\t/usr/bin/keep\n");
        ASSERT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), 0);

        auto tasks = Tasks();
        ASSERT_EQ(tasks.size(), 4u);
        const VELM_SCHED_TASK& daily = tasks["Daily docs"];
        EXPECT_EQ(daily.type, VELM_SCHED_TYPE_WEEKLY);
        EXPECT_STREQ(daily.week, "0101000");
        EXPECT_EQ(daily.run_hour, 2u);
        EXPECT_EQ(daily.run_min, 0u);
        EXPECT_EQ(daily.repeat_hour, 6u);
        EXPECT_EQ(daily.last_work_hour, 20u);
        // The double-quoted name becomes a single-quoted shell word.
        EXPECT_STREQ(daily.cmd, "/usr/velm/bin/velmlocalbkp -a 'Daily docs'");
        EXPECT_STREQ(daily.app, "VELM.VDS.BackupApp.LocalBackup");
        EXPECT_STREQ(daily.app_name, "#backup:app_name#");
        EXPECT_EQ(daily.can_run_from_ui, 0);
        EXPECT_EQ(daily.can_edit_name, 0);
        // A single quote inside the name is written as '\'' (close, escaped quote, reopen), and
        // the double quotes stay as they are.
        EXPECT_STREQ(tasks["it's \"mine\""].cmd,
                     "/usr/velm/bin/velmlocalbkp -a 'it'\\''s \"mine\"'");
        // Each LUN task's action follows its kind. The dest_type values 7 are rewritten to 1 for
        // remote and 0 for local.
        EXPECT_STREQ(tasks["remote"].action, "#lunbkp:net_lunbkp#");
        EXPECT_STREQ(tasks["local"].action, "#lunbkp:local_lunbkp#");

        // The backup section records its new task's id as schedule_id. A section without a crontab
        // line gets -1.
        EXPECT_EQ(Value("/etc/velmlocalbkp.conf", "Daily docs", "schedule_id"),
                  std::to_string(daily.id));
        EXPECT_EQ(Value("/etc/velmlocalbkp.conf", "unscheduled", "schedule_id"), "-1");
        const char* lun = "/usr/velm/etc/lunbkp/lunbkptask.conf";
        EXPECT_EQ(Value(lun, "remote", "dest_type"), "1");
        EXPECT_EQ(Value(lun, "local", "dest_type"), "0");
        EXPECT_EQ(Value(lun, "unscheduled lun", "dest_type"), "7"); // no task made: left alone
        // Only the two backup programs' lines leave the crontab.
        std::string crontab = ReadFile("/etc/crontab");
        EXPECT_EQ(crontab.find("velmlocalbkp"), std::string::npos);
        EXPECT_EQ(crontab.find("velmlunbkp"), std::string::npos);
        EXPECT_NE(crontab.find("/usr/bin/keep"), std::string::npos);

        // Run again: nothing is moved twice and no schedule_id is lost.
        const std::string store = ReadFile("/usr/velm/etc/scheduled_tasks");
        // These are the three files after the first move; a second run must leave each of them as
        // it is.
        const std::string local = ReadFile("/etc/velmlocalbkp.conf");
        const std::string lunConf = ReadFile(lun);
        ASSERT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/usr/velm/etc/scheduled_tasks"), store);
        EXPECT_EQ(ReadFile("/etc/velmlocalbkp.conf"), local);
        EXPECT_EQ(ReadFile(lun), lunConf);

        // The command update restores the quoted command and the concurrency flags.
        VELM_SCHED_TASK* task = VELMSchedTaskAlloc();
        // The task is put back into the old form: a double-quoted command and no concurrent runs.
        ASSERT_EQ(VELMSchedTaskLoad(daily.id, task), 0);
        VELMSchedTaskSetCmd(task, "/usr/velm/bin/velmlocalbkp -a \"Daily docs\"");
        VELMSchedTaskSetCanRunTaskSameTime(task, 0);
        ASSERT_EQ(VELMSchedTaskSave(task), 0);
        VELMSchedTaskFree(task);
        // The command update requotes the command and sets can_run_task_same_time back to 1.
        EXPECT_EQ(UpdateBkpTaskCommand(kTestStepEnv), 0);
        EXPECT_STREQ(Tasks()["Daily docs"].cmd, "/usr/velm/bin/velmlocalbkp -a 'Daily docs'");
        EXPECT_EQ(Tasks()["Daily docs"].can_run_task_same_time, 1);
    });
}

// A stored task: its id.
int SaveTask(const char* name, const char* app, const char* action, const std::string& cmd,
             unsigned owner = 0, unsigned minute = 0)
{
    // Saves a task with the given owner and run minute and returns its id. If either the save or
    // the id lookup fails, it returns -1.
    VELM_SCHED_TASK* task = VELMSchedTaskAlloc();
    VELMSchedTaskSetName(task, name);
    VELMSchedTaskSetApp(task, app);
    VELMSchedTaskSetAction(task, action);
    VELMSchedTaskSetCmd(task, cmd.c_str());
    VELMSchedTaskSetOwner(task, owner);
    VELMSchedTaskSetRunMin(task, minute);
    int id = -1;
    if (VELMSchedTaskSave(task) != 0 || VELMSchedTaskGetID(&id, task) != 0) id = -1;
    VELMSchedTaskFree(task);
    return id;
}

ino_t Inode(const char* path)
{
    struct stat st {};
    // A file that cannot be stat'ed gives 0. The tests take an unchanged inode as a sign the file
    // was not replaced.
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// These are the app and action of a local backup task, used to make tasks that count as backup
// tasks.
constexpr const char* kLocalApp = "VELM.VDS.BackupApp.LocalBackup";
constexpr const char* kLocalAction = "#tree:leaf_usbbkp#";
constexpr const char* kLocalConf = "/etc/velmlocalbkp.conf";

// A `schedule_id` names the task to rewrite only when that task is this backup task's own: a
// user's task, another backup task's, an id that no longer loads and one out of the id range
// are logged and left alone, the walk goes on, and the step reports the failure.
TEST_F(Sched, BackupTaskCommandOnlyForTheSectionsOwnTask)
{
    InRoot([&] {
        WriteFile("/etc/crontab", kCrontabHead);
        const int first =
            SaveTask("first", kLocalApp, kLocalAction, "/usr/velm/bin/velmlocalbkp -a \"first\"");
        // Owner 1026 and the UserScript app make this a user's task, which the backup step must
        // never rewrite.
        const int mine = SaveTask("mine", "VELM.VDS.TaskScheduler.UserScript", "#user#",
                                  "/usr/local/bin/my-job", 1026);
        const int last =
            SaveTask("last", kLocalApp, kLocalAction, "/usr/velm/bin/velmlocalbkp -a \"last\"");
        // The first task must get id 1, since [first] and [wraps to 1] both depend on it.
        ASSERT_EQ(first, 1);
        // The sections in turn are: the first task's own id, a user's task id, an id that does not
        // load, and 4294967297, which is 2^32 + 1 and would be 1 if cut to 32 bits. Then come an
        // id owned by another section, a non-number, the -1 of an unscheduled section, and the
        // last task's own id.
        WriteFile(kLocalConf, "[first]\n\tschedule_id=\"1\"\n"
                              "[user's]\n\tschedule_id=\"" +
                                  std::to_string(mine) +
                                  "\"\n"
                                  "[gone]\n\tschedule_id=\"99\"\n"
                                  "[wraps to 1]\n\tschedule_id=\"4294967297\"\n"
                                  "[other section]\n\tschedule_id=\"" +
                                  std::to_string(first) +
                                  "\"\n"
                                  "[junk]\n\tschedule_id=\"3x\"\n"
                                  "[unscheduled]\n\tschedule_id=\"-1\"\n"
                                  "[last]\n\tschedule_id=\"" +
                                  std::to_string(last) + "\"\n");
        // The step reports failure, yet it walks past the bad sections and still rewrites the
        // first and the last task.
        EXPECT_EQ(UpdateBkpTaskCommand(kTestStepEnv), -1);
        auto tasks = Tasks();
        EXPECT_STREQ(tasks["first"].cmd, "/usr/velm/bin/velmlocalbkp -a 'first'");
        EXPECT_STREQ(tasks["mine"].cmd, "/usr/local/bin/my-job");
        EXPECT_STREQ(tasks["last"].cmd, "/usr/velm/bin/velmlocalbkp -a 'last'");
        EXPECT_TRUE(SyslogContains("is not its backup task, left alone"));
        EXPECT_TRUE(SyslogContains("Failed to load schedule. task=[gone], id=[99]"));
        EXPECT_TRUE(SyslogContains("schedule_id [4294967297] of task [wraps to 1]"));
        EXPECT_TRUE(SyslogContains("schedule_id [3x] of task [junk]"));
        EXPECT_TRUE(SyslogContains("UpdateBackupSchedSetting() failed, local backup."));

        // Run again: every own task is in the new form already, so nothing is saved.
        const ino_t store = Inode("/usr/velm/etc/scheduled_tasks");
        // Only the inodes are compared, so a save that rewrote a file with the same content would
        // still show.
        const ino_t crontab = Inode("/etc/crontab");
        // The bad sections remain, so the step still fails, but no file is replaced.
        EXPECT_EQ(UpdateBkpTaskCommand(kTestStepEnv), -1);
        EXPECT_EQ(Inode("/usr/velm/etc/scheduled_tasks"), store);
        EXPECT_EQ(Inode("/etc/crontab"), crontab);
    });
}

// A crontab line whose schedule would give a task without a crontab line of its own (minute
// out of range, no week day) makes no task: the line and the backup task stay as they were
// and the step reports the failure. The other backup tasks are moved all the same.
TEST_F(Sched, BackupScheduleThatCannotBeATaskStays)
{
    InRoot([&] {
        // The schedules are minute 75, minute -5, and week day 8, which fall outside their ranges.
        // None of them may become a task.
        const std::string lines = "75\t3\t*\t*\t*\troot\t/usr/velm/bin/velmlocalbkp -a \"late\"\n"
                                  "-5\t3\t*\t*\t*\troot\t/usr/velm/bin/velmlocalbkp -a \"early\"\n"
                                  "0\t3\t*\t*\t8\troot\t/usr/velm/bin/velmlocalbkp -a \"no day\"\n";
        WriteFile("/etc/crontab",
                  std::string(kCrontabHead) + lines +
                      "0\t4\t*\t*\t*\troot\t/usr/velm/bin/velmlocalbkp -a \"fine\"\n");
        const std::string sections = "[late]\n\tdest=\"a\"\n[early]\n\tdest=\"b\"\n"
                                     "[no day]\n\tdest=\"c\"\n";
        WriteFile(kLocalConf, sections + "[fine]\n\tdest=\"d\"\n");
        EXPECT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), -1);
        auto tasks = Tasks();
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks.count("fine"), 1u);
        // The three lines still follow the head directly, so they must be found at exactly the
        // head's length.
        EXPECT_EQ(ReadFile("/etc/crontab").find(lines), std::string(kCrontabHead).size());
        // Their sections keep their first bytes unchanged, so no schedule_id was added to them.
        EXPECT_EQ(ReadFile(kLocalConf).substr(0, sections.size()), sections);
        EXPECT_TRUE(SyslogContains("minute field exceeded. : 75"));
        EXPECT_TRUE(SyslogContains("runs on no week day"));
    });
}

// A move has three writes (task, schedule_id, removal of the old line); a later run finishes
// one cut short at any point without making a second task, and reports a move it cannot
// finish.
TEST_F(Sched, BackupScheduleMoveHalfDoneIsFinished)
{
    const std::string oldLine = "0\t3\t*\t*\t*\troot\t/usr/velm/bin/velmlocalbkp -a \"docs\"\n";
    const std::string newCmd = "/usr/velm/bin/velmlocalbkp -a 'docs'";
    // Each case sets up a move as a cut run would have left it: whether the task is stored,
    // whether schedule_id is written, and whether the old line remains.
    struct {
        const char* name;
        bool taskStored, idStored, oldLineLeft;
    } cases[] = {
        {"cut after the task was saved", true, false, true},
        {"old line could not be removed", true, true, true},
        {"cut after the line went, before the id", true, false, false},
        {"nothing done yet", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InRoot([&] {
            WriteFile("/etc/crontab", kCrontabHead);
            // SaveTask runs against the head-only crontab. Reading the crontab back before
            // appending the old line keeps whatever saving the task wrote there.
            int id = c.taskStored ? SaveTask("docs", kLocalApp, kLocalAction, newCmd, 0, 0) : -1;
            WriteFile("/etc/crontab", ReadFile("/etc/crontab") + (c.oldLineLeft ? oldLine : ""));
            WriteFile(kLocalConf, "[docs]\n" +
                                      (c.idStored ? "\tschedule_id=\"" + std::to_string(id) + "\"\n"
                                                  : std::string()) +
                                      "\tdest=\"usb\"\n");
            // Every state counts as a move the run can finish, so the step succeeds.
            EXPECT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), 0);
            auto tasks = Tasks();
            // A single task must exist; where one was stored, it is that same task, not a second
            // one.
            ASSERT_EQ(tasks.size(), 1u);
            if (c.taskStored) {
                EXPECT_EQ(tasks["docs"].id, id);
            }
            // schedule_id must name that one task in every case.
            EXPECT_EQ(Value(kLocalConf, "docs", "schedule_id"), std::to_string(tasks["docs"].id));
            const std::string crontab = ReadFile("/etc/crontab");
            EXPECT_EQ(crontab.find("velmlocalbkp"), std::string::npos);
            // The crontab now holds only the task's own line, which runs it by id.
            EXPECT_NE(crontab.find("--run id=" + std::to_string(tasks["docs"].id)),
                      std::string::npos);
            // Finished: a further run writes nothing.
            const ino_t conf = Inode(kLocalConf), cron = Inode("/etc/crontab");
            // A further run must replace neither file.
            EXPECT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), 0);
            EXPECT_EQ(Inode(kLocalConf), conf);
            EXPECT_EQ(Inode("/etc/crontab"), cron);
        });
    }

    // The old line cannot be removed (the crontab cannot be replaced): the move stays
    // unfinished and says so at every run, and never makes a second task; once the crontab
    // can be written again, the next run finishes it.
    InRoot([&] {
        WriteFile("/etc/crontab", kCrontabHead);
        const int id = SaveTask("docs", kLocalApp, kLocalAction, newCmd);
        WriteFile("/etc/crontab", ReadFile("/etc/crontab") + oldLine);
        WriteFile(kLocalConf, "[docs]\n\tschedule_id=\"" + std::to_string(id) + "\"\n");
        // The crontab is bind-mounted onto itself. It stays readable, but a rename over a mount
        // point fails, so the file cannot be replaced.
        ASSERT_EQ(mount("/etc/crontab", "/etc/crontab", nullptr, MS_BIND, nullptr), 0);
        // Both runs report the unfinished move, and neither makes a second task.
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("Failed to remove the crontab line of task [docs]"));
        // Detaching the mount makes the crontab replaceable again, and the next run finishes the
        // move.
        ASSERT_EQ(umount2("/etc/crontab", MNT_DETACH), 0);
        EXPECT_NE(ReadFile("/etc/crontab").find(oldLine), std::string::npos);
        EXPECT_EQ(Tasks().size(), 1u);
        EXPECT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/crontab").find(oldLine), std::string::npos);

        // The section's task has no crontab line (its minute is out of range): the old line is
        // the only schedule and stays.
    });
    // The task saved here has run minute 75, so it gets no crontab line of its own, and the old
    // line must stay as its only schedule.
    InRoot([&] {
        WriteFile("/etc/crontab", kCrontabHead);
        const int bad = SaveTask("docs", kLocalApp, kLocalAction, newCmd, 0, 75);
        WriteFile("/etc/crontab", ReadFile("/etc/crontab") + oldLine);
        WriteFile(kLocalConf, "[docs]\n\tschedule_id=\"" + std::to_string(bad) + "\"\n");
        EXPECT_EQ(UpdateBkpScheduleToTask(kTestStepEnv), -1);
        EXPECT_NE(ReadFile("/etc/crontab").find(oldLine), std::string::npos);
        EXPECT_EQ(Tasks().size(), 1u);
    });
}

TEST_F(Sched, SmartTests)
{
    InRoot([&] {
        // maxdisks 4 puts sda to sdd in the box itself. After them, disks count from 1 in the VX4
        // unit, so sdf, the sixth disk, is "VX4 disk 2". sdq is listed as an eSATA disk.
        WriteFile("/etc.defaults/velminfo.conf", "maxdisks=\"4\"\nesata_disks=\"sdq\"\n"
                                                 "expansion_units=\"VX4:4\"\n");
        WriteFile("/etc/crontab",
                  std::string(kCrontabHead) +
                      "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short sda\n"
                      "15\t1\t*\t*\t1,3,5\troot\t/usr/velm/bin/smartctl -t long sdb\n"
                      "20\t4\t*\t*\t*\troot\t/usr/bin/keep\n");
        // Five lines are usable. The rest are rejected: a device name holding a command
        // substitution, a test type holding a semicolon, and a line without a time.
        WriteFile("/usr/velm/etc/smarttasks.info", "sda\tquick\t7f\t3:30\n"
                                                   "sdb\textend\t2a\t1:15\n"
                                                   "sdf\tquick\t1\t0:05\n"
                                                   "sdq\tquick\t7f\t2:00\n"
                                                   "usb1\tquick\t7f\t2:10\n"
                                                   "sd$(reboot)\tquick\t7f\t1:00\n"
                                                   "sdc\tquick;rm\t7f\t1:00\n"
                                                   "sdc\tquick\t7f\n");
        ASSERT_EQ(UpdateSmartTestTasks(kTestStepEnv), 0);
        auto tasks = Tasks();
        // Exactly five tasks are expected: disks 1 and 2, the VX4 disk, eSATA and usb1.
        ASSERT_EQ(tasks.size(), 5u);
        const VELM_SCHED_TASK& disk1 = tasks["Test on disk 1"];
        // "30 3 * * *" gives a daily task on every day at 3:30. With no repeat, the last work hour
        // equals the run hour.
        EXPECT_EQ(disk1.type, VELM_SCHED_TYPE_DAILY);
        EXPECT_STREQ(disk1.week, "1111111");
        EXPECT_EQ(disk1.run_hour, 3u);
        EXPECT_EQ(disk1.run_min, 30u);
        EXPECT_EQ(disk1.last_work_hour, 3u);
        EXPECT_STREQ(disk1.app, "VELM.VDS.TaskScheduler.SMART");
        EXPECT_STREQ(
            disk1.app_args,
            "{\"selected_disks\":\"sda\",\"test_range\":\"sel\",\"test_style\":\"quick\"}");
        // The action is written in double quotes; the store's readers take one pair away.
        EXPECT_STREQ(disk1.action, "#smart:smart_desc_quick_sel#");
        // The command names the test type and range followed by the device, taken from the listed
        // line.
        EXPECT_STREQ(disk1.cmd, "/usr/velm/bin/velm_smart_test --type=quick --disk=sel sda");
        const VELM_SCHED_TASK& disk2 = tasks["Test on disk 2"];
        EXPECT_EQ(disk2.type, VELM_SCHED_TYPE_WEEKLY);
        // The days 1,3,5 become "0101010", counting Sunday first.
        EXPECT_STREQ(disk2.week, "0101010");
        EXPECT_STREQ(disk2.action, "#smart:smart_desc_extend_sel#");
        EXPECT_STREQ(tasks["Test on VX4 disk 2"].week, "1000000");
        EXPECT_EQ(tasks.count("Test on eSata"), 1u);
        EXPECT_EQ(tasks.count("Test on usb1"), 1u);
        // The list is deleted once moved, so a later run has nothing to move.
        EXPECT_FALSE(fs::exists("/usr/velm/etc/smarttasks.info"));
        std::string crontab = ReadFile("/etc/crontab");
        EXPECT_EQ(crontab.find("smartctl"), std::string::npos);
        EXPECT_NE(crontab.find("/usr/bin/keep"), std::string::npos);
        // Run again: the list is gone, nothing more to move.
        EXPECT_EQ(UpdateSmartTestTasks(kTestStepEnv), 0);
        // The second run finds no list and adds no task.
        EXPECT_EQ(Tasks().size(), 5u);
    });
}

TEST_F(Sched, SmartTestsEmptyListAndFailure)
{
    InRoot([&] {
        WriteFile("/etc/crontab",
                  std::string(kCrontabHead) +
                      "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short sda\n");
        WriteFile("/usr/velm/etc/smarttasks.info", "");
        // An empty list still removes the smartctl lines and the list file.
        EXPECT_EQ(UpdateSmartTestTasks(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/crontab"), kCrontabHead);
        EXPECT_FALSE(fs::exists("/usr/velm/etc/smarttasks.info"));

        // The task store cannot be written: the tests stay listed and their crontab lines stay.
        WriteFile("/etc/crontab",
                  std::string(kCrontabHead) +
                      "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short sda\n");
        const std::string list = "sda\tquick\t7f\t3:30\nsdb\tquick\t7f\t4:30\n";
        WriteFile("/usr/velm/etc/smarttasks.info", list);
        // Creating a directory inside the store's path turns scheduled_tasks into a directory, so
        // no task can be written.
        fs::create_directories("/usr/velm/etc/scheduled_tasks/blocked");
        // The step fails and leaves both the list and the smartctl lines, so nothing is lost
        // before a later retry.
        EXPECT_EQ(UpdateSmartTestTasks(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("Failed to move smarttasks.info to task scheduler"));
        EXPECT_EQ(ReadFile("/usr/velm/etc/smarttasks.info"), list);
        EXPECT_NE(ReadFile("/etc/crontab").find("smartctl"), std::string::npos);
    });
}

TEST_F(Sched, PoweroffAndAutoUpdate)
{
    InRoot([&] {
        const std::string other = "20\t4\t*\t*\t*\troot\t/usr/bin/keep\n";
        // Two power-off lines surround an unrelated one, with the auto-update line last.
        WriteFile("/etc/crontab", std::string(kCrontabHead) +
                                      "0\t23\t*\t*\t1,2,3,4,5\troot\t/sbin/poweroff\n" + other +
                                      "15\t22\t*\t*\t0,6\troot\t/sbin/poweroff\n"
                                      "0\t5\t*\t*\t*\troot\t/usr/velm/bin/autoupdate.php\n");
        EXPECT_EQ(UpdatePoweroffTask(kTestStepEnv), 0);
        EXPECT_EQ(UpdateAutoUpdateSchedule(kTestStepEnv), 0);
        // Each line keeps its schedule and user. Only the command is swapped, and the unrelated
        // line stays in place.
        const std::string expected =
            std::string(kCrontabHead) +
            "0\t23\t*\t*\t1,2,3,4,5\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n" + other +
            "15\t22\t*\t*\t0,6\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n"
            "0\t5\t*\t*\t*\troot\t/usr/velm/sbin/velmupgrade --fetch-all\n";
        EXPECT_EQ(ReadFile("/etc/crontab"), expected);
        // With the new commands in place, a second run of both steps finds nothing to change.
        EXPECT_EQ(UpdatePoweroffTask(kTestStepEnv), 0);
        EXPECT_EQ(UpdateAutoUpdateSchedule(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/crontab"), expected);
    });
}

// Power-off jobs are found by their program as the command's first word, on crontabs as
// people write them; the rest of each line stays byte for byte, and a crontab without such a
// job is not rewritten.
TEST_F(Sched, PoweroffJobsAsPeopleWriteThem)
{
    InRoot([&] {
        const std::string check = "/usr/velm/bin/velm_poweroff_feasible_check";
        // An empty after means the crontab must stay exactly as written.
        struct {
            const char* name;
            // The cases cover these command forms: a full /usr path, arguments dropped with the
            // CRLF kept, no final newline, and an @daily schedule. Comments, an argument of
            // another program, similar names and assignments all stay. So does any line doing more
            // than a power-off, through ; or a redirect.
            std::string before, after;
        } cases[] = {
            {"full path under /usr", "0\t23\t*\t*\t*\troot\t/usr/sbin/poweroff\n",
             "0\t23\t*\t*\t*\troot\t" + check + "\n"},
            {"arguments, spaces, CRLF", "30 1 * * 1-5  root   /sbin/poweroff -f now \r\n",
             "30 1 * * 1-5  root   " + check + "\r\n"},
            {"no final newline", "0\t2\t*\t*\t6\troot\t/sbin/poweroff",
             "0\t2\t*\t*\t6\troot\t" + check},
            {"keyword schedule", "@daily root /sbin/poweroff\n", "@daily root " + check + "\n"},
            {"comments and other programs stay",
             "# 0 23 * * * root /sbin/poweroff\n\t# /usr/sbin/poweroff\n"
             "0\t1\t*\t*\t*\troot\t/usr/bin/logger /sbin/poweroff\n"
             "0\t1\t*\t*\t*\troot\t/sbin/poweroffx\n"
             "0\t1\t*\t*\t*\troot\t/usr/usr/sbin/poweroff\n"
             "POWER=/sbin/poweroff\n",
             ""},
            {"more than a power-off stays",
             "0\t1\t*\t*\t*\troot\t/sbin/poweroff; /bin/true\n"
             "0\t1\t*\t*\t*\troot\t/sbin/poweroff > /dev/null\n",
             ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string before = std::string(kCrontabHead) + c.before;
            const std::string after =
                c.after.empty() ? before : std::string(kCrontabHead) + c.after;
            WriteFile("/etc/crontab", before);
            struct stat st1 {
            }, st2{};
            ASSERT_EQ(stat("/etc/crontab", &st1), 0);
            EXPECT_EQ(UpdatePoweroffTask(kTestStepEnv), 0);
            EXPECT_EQ(ReadFile("/etc/crontab"), after);
            ASSERT_EQ(stat("/etc/crontab", &st2), 0);
            // The inode changes exactly when the content had to change.
            EXPECT_EQ(st1.st_ino == st2.st_ino, c.after.empty()); // rewritten only for a change
            EXPECT_EQ(UpdatePoweroffTask(kTestStepEnv), 0);
            struct stat st3 {};
            ASSERT_EQ(stat("/etc/crontab", &st3), 0);
            EXPECT_EQ(st3.st_ino, st2.st_ino); // a second run writes nothing
        }
    });
}

TEST_F(Sched, NtpConf)
{
    InRoot([&] {
        // Each case gives ntp.conf before and after the step. Server lines are kept only as one
        // preferred server: the prefer line if one exists, otherwise the first server with prefer
        // added. Besides those, only restrict, fudge and comment lines are seen to stay.
        struct {
            const char* name;
            const char* before;
            const char* after;
        } cases[] = {
            {"servers without prefer",
             "driftfile /var/lib/ntp.drift\nserver 10.1.1.1\nserver 10.2.2.2 iburst\n"
             "includefile /etc/ntp.conf.pool\nrestrict default\n",
             "restrict default\nserver 10.1.1.1 prefer\n"},
            {"prefer line kept", "server 10.1.1.1\nserver 10.3.3.3 prefer\nlogfile /var/log/ntp\n",
             "server 10.3.3.3 prefer\n"},
            {"no server", "fudge 127.127.1.0 stratum 10\nfudge x\nrestrict default\n",
             "restrict default\nserver 127.127.1.0 prefer\n"},
            {"server only at the start of a line", "# server old\nrestrict server\n",
             "# server old\nrestrict server\nserver 127.127.1.0 prefer\n"},
            {},
        };
        // A preferred line too long to read: the servers stay rather than all of them going.
        const std::string longPrefer = "server a\nserver " + std::string(130, 'x') + " prefer\n";
        // The fifth case is filled in after longPrefer exists, since the case holds pointers into
        // that string, which must outlive the loop. Its prefer line of over 130 characters cannot
        // be read, so the file must stay as it is.
        cases[4] = {"unreadable prefer line", longPrefer.c_str(), longPrefer.c_str()};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            WriteFile("/etc/crontab", std::string(kCrontabHead) +
                                          "0\t0\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool\n");
            WriteFile("/etc/ntp.conf", c.before);
            WriteFile("/etc/ntp.conf.pool", "server pool\n");
            EXPECT_EQ(UpdateNtpConf(kTestStepEnv), 0);
            EXPECT_EQ(ReadFile("/etc/ntp.conf"), c.after);
            // The pool include file and the ntpdate crontab line both go in every case.
            EXPECT_FALSE(fs::exists("/etc/ntp.conf.pool"));
            EXPECT_EQ(ReadFile("/etc/crontab"), kCrontabHead);
            struct stat first {
            }, again{};
            ASSERT_EQ(stat("/etc/ntp.conf", &first), 0);
            EXPECT_EQ(UpdateNtpConf(kTestStepEnv), 0);
            EXPECT_EQ(ReadFile("/etc/ntp.conf"), c.after);
            ASSERT_EQ(stat("/etc/ntp.conf", &again), 0);
            // The second run must not replace ntp.conf.
            EXPECT_EQ(again.st_ino, first.st_ino) << "the second run rewrites ntp.conf";
        }
        // Without ntp.conf only the crontab line goes.
        unlink("/etc/ntp.conf");
        WriteFile("/etc/crontab",
                  std::string(kCrontabHead) + "0\t0\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool\n");
        // Without ntp.conf the step still removes the ntpdate line, and it creates no ntp.conf.
        EXPECT_EQ(UpdateNtpConf(kTestStepEnv), 0);
        EXPECT_FALSE(fs::exists("/etc/ntp.conf"));
        EXPECT_EQ(ReadFile("/etc/crontab"), kCrontabHead);
    });
}

} // namespace
