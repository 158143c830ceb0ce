// Process execution: exit status and signal death, the child's environment and directory,
// the time limit, pid files, the process listing and /proc queries.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A shell script in `dir` that runs `body`; returns its path.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body)
{
    std::string path = dir.file(name);
    // The "#!/bin/sh" line lets the kernel start the file directly, so the tests can hand the
    // script's own path to VLIBCExec and its relatives as the program to run.
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    // Mode 0755 adds execute permission. Without it, execve refuses the file and the script's body
    // never runs.
    chmod(path.c_str(), 0755);
    return path;
}

// Restores the SIGCHLD action a test changed.
struct SigchldGuard {
    // The action in force when the guard was built. Tests also compare the current handler against
    // it to check that the code under test put the caller's action back.
    struct sigaction saved {};
    // A null new action only reads the current one. The destructor writes it back, so a SIG_IGN or
    // SA_NOCLDWAIT set by one test does not carry over to later tests in the same process.
    SigchldGuard() { sigaction(SIGCHLD, nullptr, &saved); }
    ~SigchldGuard() { sigaction(SIGCHLD, &saved, nullptr); }
};

bool ProcessExists(pid_t pid)
{
    // Signal 0 only checks that the pid exists and may be signalled, and delivers nothing. A
    // zombie still exists, so false also means the process has been reaped.
    return kill(pid, 0) == 0;
}

} // namespace

TEST(Exec, ExitStatusOfTheProgram)
{
    TempDir dir;
    std::string victim = dir.file("victim");
    WriteFile(victim, "x");
    // With -rf an existing file is removed and rm exits 0, which VLIBCExec hands back unchanged.
    EXPECT_EQ(VLIBCExec("/bin/rm", "-rf", victim.c_str(), nullptr, nullptr), 0);
    EXPECT_NE(access(victim.c_str(), F_OK), 0);
    // rm without -f on a missing file reports an error: status 1.
    EXPECT_EQ(VLIBCExec("/bin/rm", victim.c_str(), nullptr, nullptr, nullptr), 1);
    // A program file that does not exist gives 255, apart from the program's own statuses 0 and 1
    // above.
    EXPECT_EQ(VLIBCExec(dir.file("no-such-program").c_str(), nullptr, nullptr, nullptr, nullptr),
              255);
}

TEST(Exec, ArgumentListEndsAtTheFirstAbsentOne)
{
    TempDir dir;
    std::string out = dir.file("args");
    std::string prog = Script(dir, "args.sh", "echo \"$#:$*\" > " + out);
    // The null in the third slot ends the list, so "d" after it is never passed and the script
    // sees $# = 2.
    ASSERT_EQ(VLIBCExec(prog.c_str(), "a", "b", nullptr, "d"), 0);
    EXPECT_EQ(ReadFile(out), "2:a b\n");
    // An empty string does not end the list. Four arguments reach the script, and "$*" joins them
    // with single spaces: "a", "b c", "" and "d" give "a b c  d" with two spaces.
    ASSERT_EQ(VLIBCExec(prog.c_str(), "a", "b c", "", "d"), 0);
    EXPECT_EQ(ReadFile(out), "4:a b c  d\n");
}

TEST(Exec, SignalDeathIsMinusOneWith2A00)
{
    TempDir dir;
    // The shell sends SIGKILL to itself, so the child dies by a signal instead of exiting with a
    // status.
    std::string prog = Script(dir, "die.sh", "kill -KILL $$");
    // Clearing the code first makes sure the code read after the call was set by this call.
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCExec(prog.c_str(), nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_CHILD_FAILED);
    // Besides its code, the error record names the source file that set it.
    EXPECT_STREQ(VLIBCErrGetFile(), "proc_exec.cpp");
}

TEST(Exec, ChildSeesOnlyPathAndTheRootDirectory)
{
    TempDir dir;
    std::string out = dir.file("env");
    // pwd is written first, so line one is the directory and every later line is one environment
    // entry.
    std::string prog = Script(dir, "env.sh", "{ pwd; /usr/bin/env; } > " + out);
    setenv("VLIBC_TEST_SECRET", "1", 1);
    ASSERT_EQ(VLIBCExec(prog.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    std::string seen = ReadFile(out);
    EXPECT_EQ(seen.substr(0, 2), "/\n");
    EXPECT_NE(seen.find("PATH=" + std::string(getenv("PATH"))), std::string::npos);
    EXPECT_EQ(seen.find("VLIBC_TEST_SECRET"), std::string::npos);
    // The shell adds PWD (and dash nothing else): only PATH and PWD are there.
    for (size_t pos = seen.find('\n') + 1; pos < seen.size(); pos = seen.find('\n', pos) + 1) {
        std::string var = seen.substr(pos, seen.find('=', pos) - pos);
        EXPECT_TRUE(var == "PATH" || var == "PWD") << var;
    }
    // Removing the variable keeps it out of later tests, which share this process's environment.
    unsetenv("VLIBC_TEST_SECRET");
}

TEST(Exec, ChildStreamsAreDevNull)
{
    TempDir dir;
    std::string out = dir.file("fds");
    // Standard output is sent to the file by the script's own redirection, so only descriptors 0
    // and 2 show what the child was given.
    std::string prog = Script(dir, "fds.sh", "readlink /proc/self/fd/0 /proc/self/fd/2 > " + out);
    ASSERT_EQ(VLIBCExec(prog.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile(out), "/dev/null\n/dev/null\n");
}

TEST(Exec, CollectsTheChildEvenWhenTheCallerSetNoCldWait)
{
    SigchldGuard guard;
    struct sigaction noWait {};
    noWait.sa_handler = SIG_DFL;
    // SA_NOCLDWAIT keeps ended children from becoming zombies, so their status cannot be waited
    // for. The test still expects exit status 3, so VLIBCExec must arrange its own wait.
    noWait.sa_flags = SA_NOCLDWAIT;
    ASSERT_EQ(sigaction(SIGCHLD, &noWait, nullptr), 0);
    EXPECT_EQ(VLIBCExec("/bin/sh", "-c", "exit 3", nullptr, nullptr), 3);
    struct sigaction after {};
    sigaction(SIGCHLD, nullptr, &after);
    // The flag being set again shows that the caller's action was restored, not left as VLIBCExec
    // changed it.
    EXPECT_TRUE(after.sa_flags & SA_NOCLDWAIT); // put back as it was
}

TEST(Exec, ChildAlreadyCollectedGivesZero)
{
    // With SIGCHLD ignored the kernel collects the child itself: nothing is left to wait for.
    SigchldGuard guard;
    signal(SIGCHLD, SIG_IGN);
    // The status is lost, so the call gives 0 and not the child's 3.
    EXPECT_EQ(VLIBCExec("/bin/sh", "-c", "exit 3", nullptr, nullptr), 0);
}

TEST(Execv, KeepsTheCallersEnvironmentAndDirectory)
{
    TempDir dir;
    std::string out = dir.file("env");
    std::string prog = Script(dir, "env.sh", "{ pwd; echo \"$VLIBC_TEST_VAR\"; } > " + out);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // Moving into the temporary directory makes the child's expected pwd output known in advance.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    setenv("VLIBC_TEST_VAR", "kept", 1);
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    // The last argument 1 asks VLIBCExecv to wait for the child and return its result.
    int result = VLIBCExecv(prog.c_str(), argv, 1);
    // The environment and directory are restored before any assertion, since a failed ASSERT
    // returns at once and would leave them changed for later tests.
    unsetenv("VLIBC_TEST_VAR");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ReadFile(out), dir.path().string() + "\nkept\n");
}

TEST(Execv, ResultsWithAndWithoutWaiting)
{
    // Writable arrays, because argv takes char* pointers that are not const.
    char sh[] = "sh", c[] = "-c", exit7[] = "exit 7", selfKill[] = "kill -TERM $$";
    char* exits[] = {sh, c, exit7, nullptr};
    EXPECT_EQ(VLIBCExecv("/bin/sh", exits, 1), 7);
    char* killed[] = {sh, c, selfKill, nullptr};
    EXPECT_EQ(VLIBCExecv("/bin/sh", killed, 1), -1);
    // A program that cannot be started ends its child with abort().
    char* missing[] = {sh, nullptr};
    // Unlike VLIBCExec's 255 for a missing program, the aborted child counts as a signal death:
    // -1.
    EXPECT_EQ(VLIBCExecv("/nonexistent/program", missing, 1), -1);
    // Without waiting: 0 at once; the child is ours to collect.
    EXPECT_EQ(VLIBCExecv("/bin/sh", exits, 0), 0);
    int status = 0;
    // wait collects the child that was left running, so it does not linger as a zombie.
    ASSERT_GT(wait(&status), 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ProcFork, ChildStreamsGoToDevNull)
{
    TempDir dir;
    std::string out = dir.file("fd1");
    pid_t pid = VLIBCProcFork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char target[256] = {};
        // readlink does not add a terminator, so one byte is kept free. n is -1 on failure.
        ssize_t n = readlink("/proc/self/fd/1", target, sizeof target - 1);
        FILE* fp = fopen(out.c_str(), "w");
        // A failed readlink is clamped to zero bytes. That writes an empty file, which fails the
        // comparison below.
        if (fp) fprintf(fp, "%.*s", static_cast<int>(n > 0 ? n : 0), target), fclose(fp);
        // _exit leaves the forked copy without running exit handlers or the test framework's
        // teardown.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(out), "/dev/null");
}

TEST(ProcForkNoWaitChild, CallerGetsOneAndTheWorkRunsDetached)
{
    TempDir dir;
    std::string out = dir.file("ppid");
    pid_t caller = getpid();
    int result = VLIBCProcForkNoWaitChild();
    // Only the grandchild gets 0. The caller gets 1 once the intermediate child is gone.
    if (result == 0) {
        // The grandchild: no longer a child of the caller.
        FILE* fp = fopen(out.c_str(), "w");
        // By now the intermediate child has ended, so the grandchild has a new parent and the
        // expected flag is 0.
        if (fp) fprintf(fp, "%d", getppid() == caller ? 1 : 0), fclose(fp);
        _exit(0);
    }
    ASSERT_EQ(result, 1);
    // The intermediate child is collected: the caller has no child left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // This polls for up to 100 × 50 ms = 5 s while the detached grandchild writes its file.
    for (int i = 0; i < 100 && ReadFile(out).empty(); ++i)
        usleep(50000);
    EXPECT_EQ(ReadFile(out), "0");
}

TEST(ProcTimedExec, ResultOfAChildThatEndsInTime)
{
    SigchldGuard guard;
    // The 30 s limit is far beyond what the command needs, so the child's own status 4 is
    // returned.
    EXPECT_EQ(VLIBCProcTimedExec(30, "/bin/sh", "-c", "exit 4", nullptr), 4);
    EXPECT_EQ(VLIBCProcTimedExec(30, "/bin/sh", "-c", "kill -KILL $$", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_CHILD_FAILED);
}

TEST(ProcTimedExec, AtMostThirtyArguments)
{
    SigchldGuard guard;
    TempDir dir;
    std::string out = dir.file("argc");
    std::string prog = Script(dir, "argc.sh", "echo $# > " + out);
    const char* a = "a";
    // Thirty "a" arguments plus "31st" and "32nd" are passed. Only the first 30 reach the script,
    // so it prints 30.
    EXPECT_EQ(VLIBCProcTimedExec(30, prog.c_str(), a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                                 a, a, a, a, a, a, a, a, a, a, a, a, a, a, "31st", "32nd", nullptr),
              0);
    EXPECT_EQ(ReadFile(out), "30\n");
}

TEST(ProcTimedExec, KillsTheChildAtTheLimit)
{
    SigchldGuard guard;
    TempDir dir;
    std::string pidFile = dir.file("pid");
    // The program records its pid and then outlives the limit (and ignores SIGTERM).
    std::string prog =
        Script(dir, "slow.sh", "trap '' TERM; echo $$ > " + pidFile + "; exec /bin/sleep 30");
    VLIBCErrSetCode(0);
    // A timeout returns 0, the same as a clean exit. Only the error code tells the two apart.
    EXPECT_EQ(VLIBCProcTimedExec(1, prog.c_str(), nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_TIMED_OUT);
    pid_t pid = atoi(ReadFile(pidFile).c_str());
    ASSERT_GT(pid, 0);
    // ProcessExists is still true for a zombie, so false means the child was both killed and
    // reaped.
    EXPECT_FALSE(ProcessExists(pid)); // killed and collected
    // The caller's SIGCHLD action is back.
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, guard.saved.sa_handler);
}

TEST(ProcTimedExec, AnotherChildEndingDoesNotEndTheWait)
{
    // A child of the caller that ends while the timed run waits must not be taken for the
    // timed child.
    SigchldGuard guard;
    TempDir dir;
    std::string out = dir.file("out");
    char sh[] = "sh", c[] = "-c", quick[] = "exit 0";
    char* argv[] = {sh, c, quick, nullptr};
    // This child is not waited for. It ends while the timed run below is still waiting.
    ASSERT_EQ(VLIBCExecv("/bin/sh", argv, 0), 0);
    // The one-second sleep makes sure the other child ends first, during the timed wait.
    std::string cmd = "/bin/sleep 1; echo done > " + out;
    EXPECT_EQ(VLIBCProcTimedExec(30, "/bin/sh", "-c", cmd.c_str(), nullptr), 0);
    EXPECT_EQ(ReadFile(out), "done\n");
    // This reaps the leftover "exit 0" child. The loop stops when waitpid returns 0 or -1.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST(ProcTimedExec, ArgumentChecks)
{
    // Clearing first keeps messages from earlier tests from satisfying the checks below.
    testsupport::ClearSyslog();
    // A zero timeout is rejected before anything runs.
    EXPECT_EQ(VLIBCProcTimedExec(0, "/bin/true", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(testsupport::SyslogContains("Invaild Argument (0 < ulSecTimeout)=[0]"));
    EXPECT_EQ(VLIBCProcTimedExec(1, nullptr), -1);
    EXPECT_TRUE(testsupport::SyslogContains("Invaild Argument (((void *)0) != szfProg)=[0]"));
    EXPECT_EQ(VLIBCProcTimedExec(1, ""), -1);
    EXPECT_TRUE(testsupport::SyslogContains("Invaild Argument (0 != *szfProg)=[0]"));
}

TEST(ProcTimedExec, ChildGetsTheCallersEnvironmentInRoot)
{
    SigchldGuard guard;
    TempDir dir;
    std::string out = dir.file("env");
    setenv("VLIBC_TEST_VAR", "kept", 1);
    std::string cmd = "{ pwd; echo \"$VLIBC_TEST_VAR\"; } > " + out;
    EXPECT_EQ(VLIBCProcTimedExec(30, "/bin/sh", "-c", cmd.c_str(), nullptr), 0);
    unsetenv("VLIBC_TEST_VAR");
    // The child runs in "/", unlike with VLIBCExecv, but it still gets the caller's environment,
    // unlike with VLIBCExec.
    EXPECT_EQ(ReadFile(out), "/\nkept\n");
}

class Sleepers : public ::testing::Test {
  protected:
    // `n` sleeps whose command line "sleep 60.<pid>" is unique to this test program.
    void Start(int n)
    {
        pattern_ = "sleep 60." + std::to_string(getpid());
        // substr(6) drops "sleep ", leaving the seconds argument. For pid 4321 that is "60.4321",
        // so the command line "/bin/sleep 60.4321" contains the pattern.
        std::string seconds = pattern_.substr(6);
        for (int i = 0; i < n; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sleep", "/bin/sleep", seconds.c_str(), nullptr);
                // This is reached only if execl fails. It keeps the child from running the rest of
                // the test.
                _exit(127);
            }
            pids_.push_back(pid);
        }
        // Wait until the listing shows them all (each exec happens in its own time).
        for (int i = 0; i < 200; ++i) {
            pid_t found[16];
            if (VLIBCPs(pattern_.c_str(), found, 16) >= n) break;
            usleep(20000);
        }
    }
    ~Sleepers() override
    {
        // Each sleeper is killed and reaped, so none outlives the test or stays a zombie.
        for (pid_t pid : pids_)
            kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
    std::string pattern_;
    std::vector<pid_t> pids_;
};

TEST_F(Sleepers, PsCountsAllAndFillsUpToTheArraySize)
{
    Start(5);
    pid_t found[2] = {0, 0};
    // Five processes match, but only two slots exist: the return value counts all five while only
    // two pids are written.
    EXPECT_EQ(VLIBCPs(pattern_.c_str(), found, 2), 5);
    for (pid_t pid : found)
        EXPECT_NE(std::find(pids_.begin(), pids_.end(), pid), pids_.end());

    pid_t all[8];
    // With room for eight, all five pids fill the first slots. Their order is not fixed, so both
    // lists are sorted before comparing.
    ASSERT_EQ(VLIBCPs(pattern_.c_str(), all, 8), 5);
    std::vector<pid_t> listed(all, all + 5);
    std::vector<pid_t> started = pids_;
    std::sort(listed.begin(), listed.end());
    std::sort(started.begin(), started.end());
    EXPECT_EQ(listed, started);
    EXPECT_EQ(VLIBCPsMatch(pattern_.c_str()), 1);
    EXPECT_EQ(VLIBCProcIsAlive(pattern_.c_str()), 1);
}

TEST(Ps, NothingMatchesAndTheScratchFileIsGone)
{
    std::string pattern = "no-such-process-" + std::to_string(getpid());
    pid_t pids[4];
    EXPECT_EQ(VLIBCPs(pattern.c_str(), pids, 4), 0); // the search itself does not count
    EXPECT_EQ(VLIBCPsMatch(pattern.c_str()), 0);
    EXPECT_EQ(VLIBCProcIsAlive(pattern.c_str()), 0);
    // grep's complaint about a pattern it cannot use is no process.
    EXPECT_EQ(VLIBCPs("[", pids, 4), 0);
    EXPECT_EQ(VLIBCPsMatch("["), 0);
    std::string prefix = "tempVLIBCPs" + std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
        EXPECT_NE(entry.path().filename().string().rfind(prefix, 0), 0u) << entry.path();
    // A null pattern is an invalid argument and also gives 0.
    EXPECT_EQ(VLIBCProcIsAlive(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(Ps, HostilePatternsChangeNothing)
{
    TempDir dir;
    std::string pwned = dir.file("pwned");
    pid_t pids[4];
    for (std::string pattern :
         {"x'; touch " + pwned + "; '", "x\"; touch " + pwned + "; \"", "$(touch " + pwned + ")",
          "`touch " + pwned + "`", "x\ntouch " + pwned, "-f" + pwned, "x > " + pwned}) {
        EXPECT_GE(VLIBCPs(pattern.c_str(), pids, 4), 0) << pattern;
        EXPECT_EQ(VLIBCPsMatch(pattern.c_str()), 0) << pattern;
        // The file must still be missing after each pattern, so no pattern was run as a command.
        EXPECT_NE(access(pwned.c_str(), F_OK), 0) << pattern;
    }
}

TEST(SignalByPidFile, SignalsThePidInTheFile)
{
    TempDir dir;
    std::string pidFile = dir.file("daemon.pid");
    pid_t child = fork();
    if (child == 0) {
        // The child waits here until a signal arrives, so SIGTERM ends it.
        pause();
        _exit(0);
    }
    WriteFile(pidFile, std::to_string(child) + "\n");
    EXPECT_EQ(VLIBCProcAliveByPidFile(pidFile.c_str()), 1);
    EXPECT_EQ(VLIBCProcSignalByPidFile(pidFile.c_str(), SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Now nobody has that pid (until it is reused): signalling fails with 0x8100.
    EXPECT_EQ(VLIBCProcAliveByPidFile(pidFile.c_str()), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_SYSCALL_FAILED);
}

TEST(SignalByPidFile, Failures)
{
    TempDir dir;
    std::string pidFile = dir.file("daemon.pid");
    struct Case {
        const char* content; // nullptr: no file
        int code;
    } cases[] = {{"0\n", VLIBC_ERR_OPEN_FAILED},
                 {nullptr, VLIBC_ERR_OPEN_FAILED},
                 {"garbage\n", VLIBC_ERR_OPEN_FAILED},
                 {"-5\n", VLIBC_ERR_OPEN_FAILED}};
    for (const Case& c : cases) {
        // The file is removed first because the previous case wrote one. That makes the "no file"
        // case real.
        unlink(pidFile.c_str());
        if (c.content) WriteFile(pidFile, c.content);
        VLIBCErrSetCode(0);
        // Signal 0 only checks, so each failure here comes from reading the pid file.
        EXPECT_EQ(VLIBCProcSignalByPidFile(pidFile.c_str(), 0), -1) << c.content;
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
    EXPECT_EQ(VLIBCProcSignalByPidFile(nullptr, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    WriteFile(pidFile, std::to_string(getpid()) + "\n");
    // -1 is not a valid signal number and is rejected even for a live pid.
    EXPECT_EQ(VLIBCProcSignalByPidFile(pidFile.c_str(), -1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}

TEST(ProcGetByPid, ReadsOwnStatus)
{
    PVLIBC_PROC proc = nullptr;
    ASSERT_EQ(VLIBCProcGetByPid(getpid(), &proc), 0);
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->pid, getpid());
    // The process is running while it reads its own status, so its state is 'R'.
    EXPECT_EQ(proc->state, 'R');
    EXPECT_EQ(proc->ppid, getppid());
    EXPECT_EQ(proc->uid, static_cast<int>(getuid()));
    EXPECT_EQ(proc->euid, static_cast<int>(geteuid()));
    EXPECT_EQ(proc->gid, static_cast<int>(getgid()));
    EXPECT_EQ(proc->egid, static_cast<int>(getegid()));
    std::string comm = ReadFile("/proc/self/comm");
    // /proc comm ends with a newline, but the stored name does not.
    EXPECT_EQ(proc->name + std::string("\n"), comm);
    VLIBCProcFree(proc);
}

TEST(ProcGetByPid, NameWithSpacesIsKeptWhole)
{
    pid_t child = fork();
    if (child == 0) {
        // Spaces in the name test that parsing keeps it whole rather than splitting on spaces.
        prctl(PR_SET_NAME, "a b c d e f g h"); // 15 characters, the most a name holds
        // The child stops itself, so it can be inspected in state 'T'.
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, not only when it ends.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    PVLIBC_PROC proc = nullptr;
    EXPECT_EQ(VLIBCProcGetByPid(child, &proc), 0);
    if (proc) {
        EXPECT_STREQ(proc->name, "a b c d e f g h");
        EXPECT_EQ(proc->state, 'T');
        EXPECT_EQ(proc->ppid, getpid());
    }
    VLIBCProcFree(proc);
    // The stopped child is killed and reaped, so it does not outlive the test.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
}

TEST(ProcGetByPid, Failures)
{
    PVLIBC_PROC proc = nullptr;
    EXPECT_EQ(VLIBCProcGetByPid(0, &proc), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCProcGetByPid(getpid(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    // A pid above the kernel's limit never exists.
    EXPECT_EQ(VLIBCProcGetByPid(0x7FFFFFF0, &proc), -1);
    // On failure the output pointer is left null.
    EXPECT_EQ(proc, nullptr);
}

TEST(ModuleIsLoaded, Answers)
{
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCModuleIsLoaded("no_such_module_vlibc"), 0);
    // A module that is not loaded is an answer, not an error, so no error code is set.
    EXPECT_EQ(VLIBCErrGet(), 0); // nothing recorded
    EXPECT_EQ(VLIBCModuleIsLoaded(""), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCModuleIsLoaded(nullptr), -1);
    // Every kernel has modules (or built-ins with parameters) under /sys/module.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/module")) {
        // Only the first entry is checked; the break ends the loop after one module.
        EXPECT_EQ(VLIBCModuleIsLoaded(entry.path().filename().c_str()), 1);
        break;
    }
}
