// updater_execute.cpp: the program's one way of running a shell command line. Callers
// quote every value that is not their own literal (ShellQuote) before it gets here.
#define VLOG_MODULE "updater_lib"
#include "internal/errors.h"

#include <cstdlib>
#include <sys/wait.h>

#include "updater_lib.h"

int UPDTExecute(const char* cmd)
{
    if (!cmd) return -1;
    int ret = system(cmd);
    if (ret == -1) {
        VLOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, cmd, ret);
        return -1;
    }
    // A command ended by a signal did not finish its work: a failure, not exit status 0.
    if (WIFSIGNALED(ret)) {
        VLOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, cmd, ret);
        return -1;
    }
    int status = ret >> 8;
    if (status != 0) {
        VLOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, cmd,
             status);
        return -1;
    }
    return 0;
}

int UPDTShellStatus(const char* cmd)
{
    if (!cmd) return -1;
    int ret = system(cmd);
    if (ret == -1) return -1;
    if (WIFSIGNALED(ret)) return 128 + WTERMSIG(ret);
    return WEXITSTATUS(ret);
}
