// proc_child.h: what the process-execution modules share: the SIGCHLD rule while a caller
// waits for its child, the child's standard streams on /dev/null, and waiting for one child.
#pragma once

#include <csignal>
#include <sys/types.h>

namespace velm::base {

// While it lives, the SIGCHLD action has SA_NOCLDWAIT cleared, so that our child's exit
// status can be collected; the flag is set again on exit when it was set before. The rest
// of the action is left as it was.
class ChildWaitScope {
  public:
    ChildWaitScope();
    ~ChildWaitScope();
    ChildWaitScope(const ChildWaitScope&) = delete;
    ChildWaitScope& operator=(const ChildWaitScope&) = delete;

  private:
    bool restoreNoCldWait_ = false;
};

// In a child: standard input, output and error on /dev/null (opened read-write); when it
// cannot be opened the child keeps its streams. Async-signal-safe.
void RedirectStdioToDevNull();

// waitpid for `pid`, repeated while interrupted by a signal. Returns what waitpid returns.
pid_t WaitChild(pid_t pid, int* status);

// A child's result: its exit status when it exited, -1 when a signal ended it.
int ChildResult(int status);

} // namespace velm::base
