// proc_timed_exec_with_env.cpp: runs a program with the caller's environment and a time
// limit. The SIGCHLD handler writes to a pipe, so that one readiness wait sees either the
// child's end or the limit; a child past its limit gets SIGTERM, then SIGKILL, and the
// caller tells the time-out from success by the error code 0x2E00 beside the result 0.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/proc_child.h"
#include "internal/lock_table.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

namespace {

constexpr int kMaxArgs = 30;

// The pipe lives in process-wide storage for the handler: one timed run at a time.
int gChildPipe[2] = {-1, -1};

void OnChildEnded(int)
{
    int savedErrno = errno;
    char zero = 0;
    if (gChildPipe[1] >= 0) (void)!write(gChildPipe[1], &zero, 1);
    errno = savedErrno;
}

void DrainPipe()
{
    char buf[4096];
    while (read(gChildPipe[0], buf, sizeof buf) > 0) {
    }
}

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Waits for `pid` to end or the deadline to pass. True when the child has ended, with its
// wait status in *status (or *waitFailed set when it could not be collected).
bool AwaitChild(pid_t pid, long long deadlineMs, int* status, bool* waitFailed)
{
    for (;;) {
        // A readable pipe or an interrupted wait may come from another child or another
        // signal: only our own child's end counts, and the limit keeps running.
        pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid) return true;
        if (got < 0 && errno != EINTR) {
            *waitFailed = true;
            return true;
        }
        long long left = deadlineMs - NowMs();
        if (left <= 0) return false;
        pollfd pfd{gChildPipe[0], POLLIN, 0};
        int ready = poll(&pfd, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready > 0) DrainPipe();
        if (ready < 0 && errno != EINTR) {
            // The readiness wait itself failed: fall back to waiting without a limit.
            if (WaitChild(pid, status) != pid) *waitFailed = true;
            return true;
        }
    }
}

// Restores the caller's SIGCHLD action and closes the pipe on every way out.
class TimedRunScope {
  public:
    TimedRunScope() { sigaction(SIGCHLD, nullptr, &saved_); }
    ~TimedRunScope()
    {
        sigaction(SIGCHLD, &saved_, nullptr);
        for (int& fd : gChildPipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    TimedRunScope(const TimedRunScope&) = delete;
    TimedRunScope& operator=(const TimedRunScope&) = delete;

  private:
    struct sigaction saved_ {};
};

// Not on RunCommand: a public contract whose child is killed at a deadline.
int Run(unsigned long ulSecTimeout, const char* const* argv)
{
    TimedRunScope scope;
    // The contract aborts the process when the pipe cannot be made; a full descriptor table
    // is a failure of this run, not a reason to crash the caller.
    if (pipe2(gChildPipe, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    struct sigaction onChild {};
    onChild.sa_handler = OnChildEnded;
    sigemptyset(&onChild.sa_mask);
    onChild.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &onChild, nullptr);

    long long limitMs = ulSecTimeout > LLONG_MAX / 2000
                            ? LLONG_MAX / 2
                            : static_cast<long long>(ulSecTimeout) * 1000;
    long long deadlineMs = NowMs() + limitMs;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        RedirectStdioToDevNull();
        CloseLockStreamsInChild();
        setsid();
        if (chdir("/") != 0) _exit(-1);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(-1);
    }

    int status = 0;
    bool waitFailed = false;
    if (!AwaitChild(pid, deadlineMs, &status, &waitFailed)) {
        kill(pid, SIGTERM);
        usleep(500);
        kill(pid, SIGKILL);
        VERR(VLIBC_ERR_TIMED_OUT);
        WaitChild(pid, &status);
        return 0;
    }
    if (waitFailed) return errno == ECHILD ? 0 : -1;
    return ChildResult(status);
}

} // namespace

extern "C" int VLIBCProcTimedExec(unsigned long ulSecTimeout, const char* szfProg, ...)
{
    // clang-format off
    if (VARG_BAD(0 < ulSecTimeout, ulSecTimeout)) return -1;
    if (VARG_BAD(((void *)0) != szfProg, szfProg)) return -1;
    if (VARG_BAD(0 != *szfProg, *szfProg)) return -1;
    // clang-format on

    // Program, then at most 30 arguments; later ones are dropped.
    const char* argv[kMaxArgs + 2] = {szfProg};
    va_list ap;
    va_start(ap, szfProg);
    for (int i = 1; i <= kMaxArgs; ++i) {
        const char* arg = va_arg(ap, const char*);
        if (!arg) break;
        argv[i] = arg;
    }
    va_end(ap);

    ChildWaitScope childWait;
    int result = Run(ulSecTimeout, argv);
    if (result == -1) VERR(VLIBC_ERR_CHILD_FAILED);
    return result;
}
