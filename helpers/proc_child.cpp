// proc_child.cpp: the SIGCHLD rule, the /dev/null streams and the wait shared by the
// process-execution modules.
#include "helpers/proc_child.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velm::base {

ChildWaitScope::ChildWaitScope()
{
    struct sigaction action {};
    // Nothing is changed, or later restored, when the flag was clear or the action could not be
    // read.
    if (sigaction(SIGCHLD, nullptr, &action) != 0 || !(action.sa_flags & SA_NOCLDWAIT)) return;
    action.sa_flags &= ~SA_NOCLDWAIT;
    // The flag is set back on exit only when this change took effect.
    restoreNoCldWait_ = sigaction(SIGCHLD, &action, nullptr) == 0;
}

ChildWaitScope::~ChildWaitScope()
{
    if (!restoreNoCldWait_) return;
    struct sigaction action {};
    // The current action is read again, so a handler installed in the meantime is kept and only
    // the flag is set back.
    if (sigaction(SIGCHLD, nullptr, &action) != 0) return;
    action.sa_flags |= SA_NOCLDWAIT;
    sigaction(SIGCHLD, &action, nullptr);
}

void RedirectStdioToDevNull()
{
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0) return;
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    // When 0, 1 or 2 were closed, open may return one of them, and closing it would drop the
    // stream just made.
    if (fd > STDERR_FILENO) close(fd);
}

pid_t WaitChild(pid_t pid, int* status)
{
    pid_t got;
    do {
        got = waitpid(pid, status, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

int ChildResult(int status)
{
    // An exit status of 255 stays 255, distinct from the -1 given for a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace velm::base
