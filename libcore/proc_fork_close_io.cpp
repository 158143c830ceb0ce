// proc_fork_close_io.cpp: fork for callers that run work of their own in the child (the
// archive decompression of the update run); the child's standard streams go to /dev/null so
// that it never writes into the caller's terminal or pipes.
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/proc_child.h"

// Not on RunCommand: the child runs the caller's own code, not a program.
extern "C" pid_t VLIBCProcFork(void)
{
    pid_t pid = fork();
    if (pid < 0) {
        VLOG(LOG_ERR, "fork error, errno=%m");
        return -1;
    }
    if (pid == 0) velm::base::RedirectStdioToDevNull();
    return pid;
}
