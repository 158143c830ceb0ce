// proc_exec.cpp: runs a program as a child process without a shell and waits for it.
// VLIBCExec gives the child a clean start (no terminal, "/", only PATH) so that what it does
// does not depend on where or how the caller runs; VLIBCExecv keeps the caller's environment
// and directory, and may leave the child running.
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/change_guard.h"
#include "helpers/proc_child.h"
#include "internal/lock_table.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

// Not on RunCommand: public contract (own session in "/", PATH only, 255 for a failed exec).
extern "C" int VLIBCExec(const char* prog, const char* arg1, const char* arg2, const char* arg3,
                         const char* arg4)
{
    if (!prog) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // A program may write anything: the change guard keeps what it guards first.
    if (!BeforeChange(nullptr)) return -1;
    // Everything the child needs is built before the fork: the child only calls
    // async-signal-safe functions.
    const char* argv[6] = {prog, arg1, nullptr, nullptr, nullptr, nullptr};
    if (arg1) {
        argv[2] = arg2;
        if (arg2) {
            argv[3] = arg3;
            if (arg3) argv[4] = arg4;
        }
    }
    const char* path = getenv("PATH");
    std::string pathEntry = path ? std::string("PATH=") + path : std::string();
    char* envp[2] = {path ? pathEntry.data() : nullptr, nullptr};

    ChildWaitScope childWait;
    pid_t pid = fork();
    if (pid == 0) {
        RedirectStdioToDevNull();
        CloseLockStreamsInChild();
        setsid();
        if (chdir("/") != 0) _exit(-1);
        execve(prog, const_cast<char* const*>(argv), envp);
        _exit(-1);
    }
    int result = -1;
    if (pid > 0) {
        int status = 0;
        if (WaitChild(pid, &status) == pid)
            result = ChildResult(status);
        else
            result = errno == ECHILD ? 0 : -1; // already collected by someone else
    }
    if (result == -1) VERR(VLIBC_ERR_CHILD_FAILED);
    return result;
}

// Not on RunCommand: public contract (may leave the child running; a failed exec aborts).
extern "C" int VLIBCExecv(const char* prog, char* const argv[], int wait)
{
    if (!prog || !argv) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!BeforeChange(nullptr)) return -1;
    ChildWaitScope childWait;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        RedirectStdioToDevNull();
        execv(prog, argv);
        // The contract ends a child that could not start its program with abort(); a core
        // dump of a copy of the caller helps nobody, so none is written.
        struct rlimit noCore {};
        setrlimit(RLIMIT_CORE, &noCore);
        abort();
    }
    if (!wait) return 0;
    int status = 0;
    if (WaitChild(pid, &status) != pid) return -1;
    return ChildResult(status);
}
