// proc_fork_no_wait_child.cpp: starts detached work. The caller gets 1 back at once; the
// work runs in a grandchild that init adopts, so the caller never has to collect it.
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/proc_child.h"

using namespace velm::base;

// Not on RunCommand: the grandchild runs the caller's own code, not a program.
extern "C" int VLIBCProcForkNoWaitChild(void)
{
    ChildWaitScope childWait;
    pid_t child = fork();
    if (child < 0) return -1;
    if (child > 0) {
        // Collect the intermediate child only: waiting for any child would take the exit
        // status of some other child of the caller.
        int status = 0;
        WaitChild(child, &status);
        return 1;
    }
    pid_t grandchild = fork();
    if (grandchild < 0) {
        VLOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
        _exit(-1);
    }
    if (grandchild > 0) _exit(0);
    RedirectStdioToDevNull();
    sleep(1);
    return 0;
}
