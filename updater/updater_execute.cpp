// updater_execute.cpp: the program's shell command lines, run through the one command
// runner. Callers quote every value that is not their own literal (ShellQuote) before it
// gets here.
#define VLOG_MODULE "updater_lib"
#include "helpers/command.h"
#include "helpers/errors.h"

#include "updater_lib.h"

using velm::base::CommandOutcome;
using velm::base::RunShell;

int UPDTExecute(const char* cmd)
{
    if (!cmd) return -1;
    CommandOutcome outcome = RunShell(cmd);
    if (outcome.succeeded()) return 0;
    // The value logged is what the caller of a raw wait status would have seen: -1 when the
    // shell could not be started, else the exit status (128 + the signal for a signal, which
    // did not let the command finish its work).
    VLOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, cmd,
         outcome.ShellStatus());
    return -1;
}

int UPDTShellStatus(const char* cmd)
{
    if (!cmd) return -1;
    return RunShell(cmd).ShellStatus();
}
