// cut_before.h: a change guard for tests that cut a walk the way a power cut would: it counts
// the changes the walk asks for and ends the process right before the `cutAt`-th (never for 0);
// and RunCut, which runs a walk under it in a child.
#pragma once

#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/change_guard.h"

class CutBefore final : public velm::base::ChangeGuard {
  public:
    explicit CutBefore(int cutAt) : cutAt_(cutAt) {}
    bool BeforeChange(const char*) override
    {
        if (++count == cutAt_) _exit(0);
        return true;
    }
    int count = 0;

  private:
    int cutAt_;
};

// Runs `walk` in a child that is cut right before its `cutAt`-th change (never, for 0); the
// number of changes the uncut child asked for (0 after a cut), or -1 when the child did not
// end as a cut or a full run.
inline int RunCut(int cutAt, const std::function<void()>& walk)
{
    fflush(stdout);
    int report[2];
    if (pipe(report) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        CutBefore cut(cutAt);
        velm::base::SetChangeGuard(&cut);
        walk();
        velm::base::SetChangeGuard(nullptr);
        (void)!write(report[1], &cut.count, sizeof cut.count);
        _exit(0);
    }
    close(report[1]);
    int count = 0;
    if (read(report[0], &count, sizeof count) != sizeof count) count = 0; // cut
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? count : -1;
}
