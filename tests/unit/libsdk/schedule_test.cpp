// Crontab schedules: the line a record makes, the record a line gives back, replacing and
// removing lines of "/etc/crontab", the reload of cron and concurrent writers. Every test runs
// in a root of its own (private_root.h).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc.h"

using testsupport::InPrivateRoot;
using testsupport::ReadFile;
using testsupport::SyslogContains;
using testsupport::WriteFile;

namespace {

// Every expected file content starts with kHeader, so the tests also check that lines which are
// not the key's are kept.
constexpr const char* kCrontab = "/etc/crontab";
constexpr const char* kHeader = "SHELL=/bin/sh\n# m h dom mon dow user command\n";

// Builds a schedule record; wday is a bit mask with bit n for week day n, 0 being Sunday, and 0x7F
// selects all seven days; snprintf cuts the command to its field.
VELMSCHEDULE Record(int wday, int hour, int interval, int last, int min, const char* command)
{
    VELMSCHEDULE s{};
    s.wday = wday;
    s.hour = hour;
    s.hour_interval = interval;
    s.last_hour = last;
    s.min = min;
    snprintf(s.command, sizeof s.command, "%s", command);
    return s;
}

TEST(ScheduleWrite, LineForEachHourAndDayForm)
{
    struct Case {
        VELMSCHEDULE record;
        const char* line;
    } cases[] = {
        {Record(0x7F, 3, 0, 3, 10, "/usr/bin/daily"), "10\t3\t*\t*\t*\troot\t/usr/bin/daily"},
        {Record(0x22, 8, 4, 20, 0, "/usr/bin/mf"), "0\t8-20/4\t*\t*\t1,5\troot\t/usr/bin/mf"},
        // equal first and last hour with an interval: a single hour
        {Record(0x01, 6, 2, 6, 5, "/usr/bin/sun"), "5\t6\t*\t*\t0\troot\t/usr/bin/sun"},
        // "%" escaped, or cron would feed the rest of the line to the job's input
        {Record(0x7F, 0, 0, 0, 0, "date +%s > /tmp/x"), "0\t0\t*\t*\t*\troot\tdate +\\%s > /tmp/x"},
    };
    InPrivateRoot([&] {
        for (auto& c : cases) {
            // The file is rewritten before each case, so the whole content can be compared
            // afterwards.
            WriteFile(kCrontab, kHeader);
            // The second argument 0 replaces the key's line, or adds one if there is none; 1
            // appends.
            ASSERT_EQ(VELMScheduleSetNoHup(&c.record, 0), 0) << c.line;
            // 0x22 has bits 1 and 5, giving "1,5"; interval 4 from hour 8 to 20 gives "8-20/4";
            // all days give "*"; the user field is always root.
            EXPECT_EQ(ReadFile(kCrontab), std::string(kHeader) + c.line + "\n");
        }
    });
}

TEST(ScheduleRead, FieldsFromLine)
{
    struct Case {
        const char* line;
        // Fields default to zero, so a failing case lists only its line and -1.
        int result, wday = 0, hour = 0, interval = 0, last = 0, min = 0, runs = 0;
    } cases[] = {
        {"10\t3\t*\t*\t*\troot\t/bin/job -x", 1, 0x7F, 3, 0, 3, 10, 1},
        {"0\t8-20/4\t*\t*\t1,5\troot\t/bin/job", 1, 0x22, 8, 4, 20, 0, 4},
        {"0\t1\t*\t*\t0,7\troot\t/bin/job", 1, 0x01, 1, 0, 1, 0, 1}, // 7 is Sunday too
        {"0\t1\t*\t*\t7\troot\t/bin/job", 1, 0x01, 1, 0, 1, 0, 1},
        {"0\t1\t*\t*\t2,9\troot\t/bin/job", 1, 0x04, 1, 0, 1, 0, 1}, // 9 skipped
        {"0  1 * *  3 root /bin/job", 1, 0x08, 1, 0, 1, 0, 1},       // any white space
        // forms the record cannot hold fail instead of being read as their first number
        {"0\t1-5\t*\t*\t*\troot\t/bin/job", -1},
        {"0\t*/5\t*\t*\t*\troot\t/bin/job", -1},
        {"0\t*\t*\t*\t*\troot\t/bin/job", -1},
        {"0\t0,4,8,12,16,20,22\t*\t*\t*\troot\t/bin/job", -1}, // no overflow either
        {"0\t1\t*\t*\t1-5\troot\t/bin/job", -1},
        {"0\t24\t*\t*\t*\troot\t/bin/job", -1},
        {"0\t1-30/2\t*\t*\t*\troot\t/bin/job", -1},
        {"*/5\t1\t*\t*\t*\troot\t/bin/job", -1},
        {"0\t1\t15\t*\t*\troot\t/bin/job", -1}, // day of month set: not a schedule line
        // the minute is range-checked like the hours
        {"59\t1\t*\t*\t*\troot\t/bin/job", 1, 0x7F, 1, 0, 1, 59, 1},
        {"60\t1\t*\t*\t*\troot\t/bin/job", -1},
        {"75\t1\t*\t*\t*\troot\t/bin/job", -1},
        {"-5\t1\t*\t*\t*\troot\t/bin/job", -1},
    };
    InPrivateRoot([&] {
        for (auto& c : cases) {
            // The file holds only the header and the case line.
            WriteFile(kCrontab, std::string(kHeader) + c.line + "\n");
            VELMSCHEDULE s{};
            testsupport::ClearSyslog();
            // 1 means a line was found and read, 0 no line, -1 a line that cannot be read.
            ASSERT_EQ(VELMScheduleGet("/bin/job", &s), c.result) << c.line;
            // The fields are checked only for lines that were read.
            if (c.result != 1) continue;
            EXPECT_EQ(s.wday, c.wday) << c.line;
            EXPECT_EQ(s.hour, c.hour) << c.line;
            EXPECT_EQ(s.hour_interval, c.interval) << c.line;
            EXPECT_EQ(s.last_hour, c.last) << c.line;
            EXPECT_EQ(s.min, c.min) << c.line;
            EXPECT_EQ(s.runs_per_day, c.runs) << c.line;
            EXPECT_STREQ(s.command, "/bin/job") << c.line; // the first word only
        }
        WriteFile(kCrontab, std::string(kHeader) + "0\t1-5\t*\t*\t*\troot\t/bin/job\n");
        VELMSCHEDULE s{};
        testsupport::ClearSyslog();
        // The log names the field and the text that was refused.
        EXPECT_EQ(VELMScheduleGet("/bin/job", &s), -1);
        EXPECT_TRUE(SyslogContains("hour field format error. : 1-5"));
        WriteFile(kCrontab, std::string(kHeader) + "0\t1\t*\t*\t2,9\troot\t/bin/job\n");
        EXPECT_EQ(VELMScheduleGet("/bin/job", &s), 1);
        // A week day above 7 is logged and skipped; the line is still read.
        EXPECT_TRUE(SyslogContains("wday field exceeded. : 9"));
        WriteFile(kCrontab, std::string(kHeader) + "75\t1\t*\t*\t*\troot\t/bin/job\n");
        EXPECT_EQ(VELMScheduleGet("/bin/job", &s), -1);
        EXPECT_TRUE(SyslogContains("minute field exceeded. : 75"));
    });
}

TEST(ScheduleRead, NoLineAndBadArguments)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, std::string(kHeader) + "#0\t1\t*\t*\t*\troot\t/bin/job\n");
        VELMSCHEDULE s{};
        EXPECT_EQ(VELMScheduleGet("/bin/job", &s), 0); // comments never match
        // Finding no line returns 0 but also sets VLIBC_ERR_NOT_FOUND.
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
        EXPECT_EQ(VELMScheduleGet(nullptr, &s), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(VELMScheduleGet("/bin/job", nullptr), -1);
    });
}

TEST(ScheduleWrite, ReplaceAppendRemoveKeepOtherLines)
{
    InPrivateRoot([] {
        const std::string other = "5\t4\t*\t*\t*\troot\t/usr/bin/other\n";
        // The key's line carries "--old", yet it is replaced below, so lines match on the
        // command's first word.
        WriteFile(kCrontab, kHeader + other + "0\t1\t*\t*\t*\troot\t/usr/bin/job --old\n");
        // Set to 0600 to show that the rewrite leaves the file at 0644 whatever mode it had.
        chmod(kCrontab, 0600);
        VELMSCHEDULE s = Record(0x7F, 2, 0, 2, 30, "/usr/bin/job");
        ASSERT_EQ(VELMScheduleSet(&s, 0), 0); // no pid file: nobody to signal
        EXPECT_EQ(ReadFile(kCrontab), kHeader + other + "30\t2\t*\t*\t*\troot\t/usr/bin/job\n");
        struct stat st {};
        stat(kCrontab, &st);
        EXPECT_EQ(st.st_mode & 07777, 0644u);

        VELMSCHEDULE back{};
        ASSERT_EQ(VELMScheduleGet("/usr/bin/job", &back), 1);
        EXPECT_EQ(back.hour, 2);
        EXPECT_EQ(back.min, 30);

        VELMSCHEDULE added = Record(0x02, 7, 0, 7, 0, "/usr/bin/job");
        // Appending keeps the existing line of the key, so the file ends with two lines for
        // "/usr/bin/job".
        ASSERT_EQ(VELMScheduleSetNoHup(&added, 1), 0); // append: a second line
        EXPECT_EQ(ReadFile(kCrontab), kHeader + other + "30\t2\t*\t*\t*\troot\t/usr/bin/job\n" +
                                          "0\t7\t*\t*\t1\troot\t/usr/bin/job\n");

        // Each removal takes one line of the key, so two calls are needed for the two lines.
        ASSERT_EQ(VELMScheduleRemove("/usr/bin/job"), 0); // the first line of the key
        ASSERT_EQ(VELMScheduleRemoveNoHup("/usr/bin/job"), 0);
        EXPECT_EQ(ReadFile(kCrontab), kHeader + other);
        EXPECT_EQ(VELMScheduleRemove("/usr/bin/none"), 0); // no line: nothing to remove
        EXPECT_EQ(ReadFile(kCrontab), kHeader + other);
        EXPECT_EQ(VELMScheduleRemove(nullptr), -1);
        EXPECT_EQ(crontab_update_crontab(nullptr, "x", 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        // Content containing a line feed would add a second crontab line; the call refuses it and
        // the file is unchanged.
        EXPECT_EQ(crontab_update_crontab("/usr/bin/x",
                                         "0 1 * * * root /usr/bin/x\n* * * * * root "
                                         "/bin/evil",
                                         0),
                  -1);
        EXPECT_EQ(ReadFile(kCrontab), kHeader + other);
    });
}

TEST(ScheduleWrite, LongLineOfTheKeyIsReplacedNotAdded)
{
    InPrivateRoot([] {
        // A command over 200 characters long; the test checks that its line is still found as the
        // key's, so the set replaces it instead of adding a second line.
        const std::string longCommand = "/usr/bin/job " + std::string(200, 'a');
        WriteFile(kCrontab, kHeader + ("0\t1\t*\t*\t*\troot\t" + longCommand + "\n"));
        VELMSCHEDULE s = Record(0x7F, 3, 0, 3, 0, longCommand.c_str());
        ASSERT_EQ(VELMScheduleSetNoHup(&s, 0), 0);
        EXPECT_EQ(ReadFile(kCrontab), kHeader + ("0\t3\t*\t*\t*\troot\t" + longCommand + "\n"));
    });
}

TEST(ScheduleWrite, RecordsThatMakeNoValidLineAreRefused)
{
    // Each record has a single field out of range, or a command that is empty or has a line break.
    const VELMSCHEDULE bad[] = {
        Record(0x00, 1, 0, 1, 0, "/bin/job"),   // no week day
        Record(0x7F, 24, 0, 24, 0, "/bin/job"), // hour
        Record(0x7F, 5, 1, 4, 0, "/bin/job"),   // first after last
        Record(0x7F, 1, 24, 5, 0, "/bin/job"),  // interval
        Record(0x7F, 1, 0, 1, 60, "/bin/job"),  // minute
        Record(0x7F, 1, 0, 1, -1, "/bin/job"),  // minute
        Record(0x7F, 1, 0, 1, 0, ""),           // empty command would match any line
        Record(0x7F, 1, 0, 1, 0, "/bin/a\n* * * * * root /bin/evil"), // line feed
        Record(0x7F, 1, 0, 1, 0, "/bin/a\r"),
    };
    InPrivateRoot([&] {
        const std::string before = kHeader + std::string("0\t1\t*\t*\t*\troot\t/bin/job\n");
        // Taken by copy, because the set calls take a non-const pointer and the array is const.
        for (VELMSCHEDULE s : bad) {
            WriteFile(kCrontab, before);
            testsupport::ClearSyslog();
            // Both replacing and appending refuse the record, log the same message and leave the
            // file as it was.
            EXPECT_EQ(VELMScheduleSet(&s, 0), -1) << s.command;
            EXPECT_EQ(VELMScheduleSetNoHup(&s, 1), -1) << s.command;
            EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
            EXPECT_TRUE(SyslogContains("time or command error")) << s.command;
            EXPECT_EQ(ReadFile(kCrontab), before);
        }
        EXPECT_EQ(VELMScheduleSet(nullptr, 0), -1);
        // A null record logs the name of the function along with the message.
        EXPECT_TRUE(SyslogContains("VELMScheduleSet(") && SyslogContains("PVELMSCHEDULE is NULL"));
    });
}

// The reload reaches the pid of the pid file, and only a plain pid: text that is no pid, or a
// negative number (a process group), signals nobody and never fails the change.
TEST(ScheduleReload, SignalsPidFromPidFileOnly)
{
    InPrivateRoot([] {
        sigset_t hup;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        // SIGHUP is blocked before fork so the child inherits the mask; a SIGHUP that arrives
        // early stays pending for sigwait instead of killing the child by its default action.
        sigprocmask(SIG_BLOCK, &hup, nullptr);
        pid_t crond = fork();
        if (crond == 0) {
            int sig = 0;
            // The alarm ends a child never signalled after 10 seconds, so the test fails instead
            // of hanging.
            alarm(10);
            sigwait(&hup, &sig);
            _exit(sig == SIGHUP ? 0 : 1);
        }
        WriteFile(kCrontab, kHeader);
        VELMSCHEDULE s = Record(0x7F, 1, 0, 1, 0, "/bin/job");
        // Empty text, no digits, a negative number, 0 and digits with text after them are all
        // refused as pids; the set still returns 0 and logs the failed reload.
        for (const char* garbage : {"", "abc\n", "-1\n", "0\n", "12abc\n"}) {
            WriteFile("/var/run/crond.pid", garbage);
            testsupport::ClearSyslog();
            EXPECT_EQ(VELMScheduleSet(&s, 0), 0) << garbage;
            EXPECT_TRUE(SyslogContains("Failed to hup crond")) << garbage;
        }
        // With the child's real pid, the removal signals it and logs no failure.
        WriteFile("/var/run/crond.pid", std::to_string(crond) + "\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(VELMScheduleRemove("/bin/job"), 0);
        EXPECT_FALSE(SyslogContains("Failed to hup crond"));
        int status = 0;
        // The child exits with 0 only if the signal it received was SIGHUP.
        waitpid(crond, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cron was not signalled";
    });
}

// Writers in several processes at once: under the crontab lock none loses another's line.
TEST(ScheduleWrite, ConcurrentWritersKeepEveryLine)
{
    InPrivateRoot([] {
        WriteFile(kCrontab, kHeader);
        constexpr int kWriters = 4, kEach = 15;
        // InProcesses receives kWriters and a lambda that takes the writer index w and returns its
        // count of failed calls.
        testsupport::InProcesses(kWriters, [](int w) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                // w * 100 + i is unique per writer and step while kEach stays below 100; for
                // example w 2 and i 7 give "/bin/job207.sh".
                std::string command = "/bin/job" + std::to_string(w * 100 + i) + ".sh";
                // added, then replaced: appends and whole-file rewrites interleave
                VELMSCHEDULE s = Record(0x7F, 1, 0, 1, w, command.c_str());
                failures += VELMScheduleSetNoHup(&s, 0) != 0;
                // The second call moves the line from hour 1 to 2 by replacing it.
                s.hour = s.last_hour = 2;
                failures += VELMScheduleSetNoHup(&s, 0) != 0;
            }
            return failures;
        });
        // All 4 * 15 = 60 commands must be present, each at minute w and hour 2, so no writer lost
        // another's line.
        for (int w = 0; w < kWriters; ++w)
            for (int i = 0; i < kEach; ++i) {
                std::string command = std::to_string(w) + "\t2\t*\t*\t*\troot\t/bin/job" +
                                      std::to_string(w * 100 + i) + ".sh\n";
                EXPECT_NE(ReadFile(kCrontab).find(command), std::string::npos) << command;
            }
    });
}

} // namespace
