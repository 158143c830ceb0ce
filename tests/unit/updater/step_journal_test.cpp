// The journal of the configuration upgrade's rows, in a private root (its directory and the
// files of the rows are fixed system paths). A cut is made as a power cut makes it: a child
// runs the walk and ends itself (_exit) right before its k-th change; the walk then runs
// again from the start and must end as one uninterrupted walk ends, for every k.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "configupdate/configupdate.h"
#include "configupdate/step_files.h"
#include "configupdate/step_journal.h"
#include "configupdate/step_record.h"
#include "cut_before.h"
#include "helpers/change_guard.h"
#include "private_root.h"
#include "test_support.h"
#include "vlibc.h"

namespace fs = std::filesystem;
using testsupport::InPrivateRoot;
using testsupport::Put;
using testsupport::ReadFile;
using testsupport::SyslogContains;

namespace {

constexpr const char* kA = "/etc/journal_a.conf";            // rewritten: a value moves to b
constexpr const char* kB = "/usr/velm/etc/journal_b.conf";   // rewritten
constexpr const char* kGone = "/etc/journal_gone.conf";      // removed
constexpr const char* kNewDir = "/usr/velm/etc/journal_new"; // made, with a file in it
constexpr const char* kLog = "/var/log/journal.log";         // another file system: kept as a copy
constexpr const char* kUndeclared = "/etc/journal_undeclared";
// Appended to on the journal's file system: kept as a hard link, so the append must replace
// the file (an append in place would change the kept state under the journal).
constexpr const char* kAppended = "/usr/velm/etc/journal_appended.log";

// Moves the value of "server" from a to b, where b's old value goes to a (a swap cannot be
// recognised afterwards: run twice it undoes itself, run again after a cut it would lose or
// repeat part of it), removes a file, makes a directory and appends a line to a log.
int Swap(const StepEnv&)
{
    char a[64] = "", b[64] = "";
    if (VLIBCFileGetKeyValue(kA, "server", a, sizeof a, 0) < 1 ||
        VLIBCFileGetKeyValue(kB, "server", b, sizeof b, 0) < 1)
        return -1;
    if (VLIBCFileSetKeyValue(kA, "server", b, "%s=\"%s\"\n") < 0) return -1;
    if (!step_files::RemoveFile(kGone)) return -1;
    if (VLIBCFileSetKeyValue(kB, "server", a, "%s=\"%s\"\n") < 0) return -1;
    if (!step_files::MakeDirs(kNewDir, 0755)) return -1;
    if (VLIBCFileSetKeyValue((std::string(kNewDir) + "/c.conf").c_str(), "from", a, nullptr) < 0)
        return -1;
    if (VLIBCFileAddLine(kLog, nullptr, "swapped", VLIBC_LINE_AFTER) < 0) return -1;
    if (VLIBCFileAddLine(kAppended, nullptr, "swapped", VLIBC_LINE_AFTER) < 0) return -1;
    return 0;
}

int ReadOnly(const StepEnv&)
{
    char a[64] = "";
    return VLIBCFileGetKeyValue(kA, "server", a, sizeof a, 0) < 0 ? -1 : 0;
}

int WritesUndeclared(const StepEnv&)
{
    return VLIBCFileSetKeyValue(kUndeclared, "k", "v", nullptr) < 0 ? -1 : 0;
}

constexpr StepWrite kSwapWrites[] = {{kA},   {kB},       {kGone}, {kNewDir, StepWriteKind::Tree},
                                     {kLog}, {kAppended}};

const ConfigUpdateStep kSwapTable[] = {
    {"ReadOnly", 0, ReadOnly, kEventBeforeServiceStart, {}},
    {"Swap", 3000, Swap, kEventBeforeServiceStart, kSwapWrites},
    CONFIG_UPDATE_STEP_END,
};
const ConfigUpdateStep kSwapOnceTable[] = {
    {"Swap", 3000, Swap, kEventBeforeServiceStart, kSwapWrites, kOnce},
    CONFIG_UPDATE_STEP_END,
};

void SetUpFiles()
{
    std::string why;
    ASSERT_TRUE(testsupport::MountSmallTmpfs("/var/log", 64 * 1024, "mode=0755", &why)) << why;
    Put(kA, "# time\nserver=\"ntp.example.org\"\n");
    Put(kB, "server=\"10.0.0.1\"\nkeep=1\n", 0600);
    Put(kGone, "old\n");
    Put(kLog, "first\n");
    Put(kAppended, "first\n");
}

void ExpectSwapped()
{
    EXPECT_EQ(ReadFile(kA), "# time\nserver=\"10.0.0.1\"\n");
    EXPECT_EQ(ReadFile(kB), "server=\"ntp.example.org\"\nkeep=1\n");
    struct stat st {};
    ASSERT_EQ(stat(kB, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(kGone));
    EXPECT_EQ(ReadFile(std::string(kNewDir) + "/c.conf"), "from=ntp.example.org\n");
    EXPECT_EQ(ReadFile(kLog), "first\nswapped\n");
    EXPECT_EQ(ReadFile(kAppended), "first\nswapped\n");
    // No journal, and no file of ours beside the files written.
    EXPECT_FALSE(fs::exists(kStepJournalBase));
    for (const char* dir : {"/etc", "/usr/velm/etc", "/var/log"})
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find("journal_a.conf."), std::string::npos)
                << entry.path();
}

} // namespace

// Cut before each of its changes (and between the step and its journal's removal), the walk
// run again ends as the uninterrupted walk: the swap applied once, no journal, no leftover.
// Without the journal the value moved before the cut is moved back (and the file removed
// before the cut makes the run again fail).
TEST(StepJournal, ARowCutAnywhereRunsAgainFromItsInputs)
{
    for (const ConfigUpdateStep* table : {kSwapTable, kSwapOnceTable}) {
        // The private root's body runs in a child: the count comes back through a pipe.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        InPrivateRoot([&] {
            SetUpFiles();
            int count = RunCut(0, [&] { ConfigUpdateRunSteps(2000, kEventAll, table); });
            ExpectSwapped();
            (void)!write(pipeFds[1], &count, sizeof count);
        });
        close(pipeFds[1]);
        int changes = 0;
        if (read(pipeFds[0], &changes, sizeof changes) != sizeof changes) changes = 0;
        close(pipeFds[0]);
        ASSERT_GE(changes, table[0].once ? 7 : 6); // the six changes of the step (and the record)
        for (int cut = 1; cut <= changes; ++cut) {
            SCOPED_TRACE("cut before change " + std::to_string(cut) + " of " +
                         std::to_string(changes) + (table[0].once ? ", once" : ""));
            InPrivateRoot([&] {
                SetUpFiles();
                EXPECT_EQ(RunCut(cut, [&] { ConfigUpdateRunSteps(2000, kEventAll, table); }), 0);
                EXPECT_EQ(ConfigUpdateRunSteps(2000, kEventAll, table), 0);
                ExpectSwapped();
                if (table[0].once) {
                    // Recorded once; the next walk leaves everything as it is.
                    EXPECT_TRUE(ConfigStepDone("Swap"));
                    EXPECT_EQ(ConfigUpdateRunSteps(2000, kEventAll, table), 0);
                    ExpectSwapped();
                }
            });
        }
    }
}

// A row that writes nothing costs nothing: no journal directory is made.
TEST(StepJournal, ARowThatWritesNothingLeavesNoTrace)
{
    InPrivateRoot([] {
        SetUpFiles();
        EXPECT_EQ(ConfigUpdateRunSteps(3500, kEventBeforeServiceStart, kSwapTable), 0);
        EXPECT_FALSE(fs::exists(kStepJournalBase));
        EXPECT_EQ(ReadFile(kA), "# time\nserver=\"ntp.example.org\"\n");
    });
}

// A journal that cannot be written (its file system is full) stops the step before its first
// change: the row fails, every file is as it was, and the next walk runs it.
TEST(StepJournal, AJournalThatCannotBeWrittenStopsTheStep)
{
    InPrivateRoot([] {
        SetUpFiles();
        std::string why;
        const std::string oldB = ReadFile(kB);
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/usr/velm/etc", 64 * 1024, "mode=0755", &why))
            << why;
        Put(kB, oldB, 0600);
        {
            FILE* filler = fopen("/usr/velm/etc/filler", "w");
            ASSERT_TRUE(filler);
            const std::string block(512, 'x');
            while (fwrite(block.data(), 1, block.size(), filler) == block.size() &&
                   fflush(filler) == 0) {
            }
            fclose(filler);
        }
        testsupport::ClearSyslog();
        EXPECT_EQ(ConfigUpdateRunSteps(2000, kEventAll, kSwapTable), -1);
        EXPECT_TRUE(SyslogContains("failed to keep the configuration of Swap in its journal"));
        EXPECT_EQ(ReadFile(kA), "# time\nserver=\"ntp.example.org\"\n");
        EXPECT_EQ(ReadFile(kB), oldB);
        EXPECT_TRUE(fs::exists(kGone));
        EXPECT_EQ(ReadFile(kLog), "first\n");
        EXPECT_FALSE(fs::exists(std::string(kStepJournalBase) + "/journal"));

        fs::remove("/usr/velm/etc/filler");
        EXPECT_EQ(ConfigUpdateRunSteps(2000, kEventAll, kSwapTable), 0);
        EXPECT_EQ(ReadFile(kA), "# time\nserver=\"10.0.0.1\"\n");
        umount("/usr/velm/etc");
    });
}

// Only an intact journal of ours is applied. A cut leaves a committed journal; then it is
// spoilt in one way or another: a manifest with a byte changed or cut short, a journal of
// another owner, a journal directory reached through a link. None is applied (the changes of
// the cut step stay), each is logged, and the walk after it runs (the journal's name is free).
TEST(StepJournal, OnlyAnIntactJournalOfOursIsApplied)
{
    const std::string journal = std::string(kStepJournalBase) + "/journal";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* log;
    } cases[] = {
        {"a byte changed",
         [&] {
             std::string m = ReadFile(journal + "/manifest");
             m[m.find("/etc/journal_a.conf") + 1] = 'x';
             Put(journal + "/manifest", m, 0600);
         },
         "has a manifest that is not intact"},
        {"cut short",
         [&] {
             std::string m = ReadFile(journal + "/manifest");
             Put(journal + "/manifest", m.substr(0, m.find("end ")), 0600);
         },
         "has a manifest that is not intact"},
        {"another owner", [&] { ASSERT_EQ(chown(journal.c_str(), 1000, 1000), 0); },
         "configuration journal /usr/velm/etc/.configupdate/journal ignored: directory, owner "
         "1000"},
        {"through a link",
         [&] {
             fs::rename(kStepJournalBase, "/usr/velm/elsewhere");
             fs::create_directory_symlink("/usr/velm/elsewhere", kStepJournalBase);
         },
         "configuration journal /usr/velm/etc/.configupdate ignored: symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InPrivateRoot([&] {
            SetUpFiles();
            // Cut before the third change: a is rewritten, the file to remove still there.
            EXPECT_EQ(RunCut(3, [&] { ConfigUpdateRunSteps(2000, kEventAll, kSwapTable); }), 0);
            ASSERT_TRUE(fs::exists(journal + "/manifest"));
            c.spoil();
            testsupport::ClearSyslog();
            EXPECT_EQ(StepJournalRecover(), -1);
            EXPECT_TRUE(SyslogContains(c.log));
            EXPECT_EQ(ReadFile(kA), "# time\nserver=\"10.0.0.1\"\n"); // not put back
            EXPECT_FALSE(fs::exists(journal));
            if (fs::exists("/usr/velm/elsewhere")) { // what the link led to is left alone
                EXPECT_TRUE(fs::exists("/usr/velm/elsewhere/journal/manifest"));
            }
            EXPECT_EQ(ConfigUpdateRunSteps(2000, kEventAll, kSwapTable), 0);
            EXPECT_FALSE(fs::exists(journal));
        });
    }
}

// A journal directory without a manifest was never committed: removed, nothing applied.
TEST(StepJournal, AJournalWithoutManifestIsRemoved)
{
    InPrivateRoot([] {
        SetUpFiles();
        const std::string journal = std::string(kStepJournalBase) + "/journal";
        fs::create_directories(journal);
        chmod(kStepJournalBase, 0700);
        chmod(journal.c_str(), 0700);
        Put(journal + "/0", "stale\n");
        EXPECT_EQ(StepJournalRecover(), 0);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(ReadFile(kA), "# time\nserver=\"ntp.example.org\"\n");
    });
}

// A write outside the row's declaration is made (the row would otherwise fail in the field)
// but logged, naming the row and the path.
TEST(StepJournal, AnUndeclaredWriteIsLogged)
{
    const ConfigUpdateStep table[] = {
        {"WritesUndeclared", 3000, WritesUndeclared, kEventBeforeServiceStart, kSwapWrites},
        CONFIG_UPDATE_STEP_END,
    };
    InPrivateRoot([&] {
        SetUpFiles();
        testsupport::ClearSyslog();
        EXPECT_EQ(ConfigUpdateRunSteps(2000, kEventAll, table), 0);
        EXPECT_TRUE(SyslogContains("WritesUndeclared writes /etc/journal_undeclared, which it "
                                   "does not declare"));
        EXPECT_EQ(ReadFile(kUndeclared), "k=v\n");
    });
}

// Recovery removes the temporary files our writers leave beside the paths of the journal
// ("%s.XXXXXX" of the rewrite, "%s.tmp.XXXXXX" of scratch copies), and nothing else there.
TEST(StepJournal, RecoveryRemovesOurLeftoversOnly)
{
    InPrivateRoot([] {
        SetUpFiles();
        EXPECT_EQ(RunCut(3, [&] { ConfigUpdateRunSteps(2000, kEventAll, kSwapTable); }), 0);
        const std::string ours[] = {std::string(kA) + ".Q1w2e3", std::string(kB) + ".tmp.abcdef"};
        const std::string theirs[] = {std::string(kA) + ".backup", std::string(kB) + ".old"};
        for (const std::string& path : ours)
            Put(path, "half\n", 0600);
        for (const std::string& path : theirs)
            Put(path, "a person's copy\n", 0600);
        EXPECT_EQ(StepJournalRecover(), 1);
        for (const std::string& path : ours)
            EXPECT_FALSE(fs::exists(path)) << path;
        for (const std::string& path : theirs)
            EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(ReadFile(kA), "# time\nserver=\"ntp.example.org\"\n"); // put back
    });
}
