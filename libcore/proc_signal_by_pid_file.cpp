// proc_signal_by_pid_file.cpp: signals the daemon whose pid its pid file holds (a decimal
// number and a newline), such as the reload of cron with SIGHUP.
#include <csignal>
#include <cstdio>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/unique.h"

namespace {

// The pid in the file: -1 when the file cannot be opened, 0 when it holds no number.
int ReadPid(const char* pidFile)
{
    velm::base::UniqueFile fp(fopen(pidFile, "r"));
    if (!fp) return -1;
    int pid = 0;
    if (fscanf(fp.get(), "%d", &pid) != 1) return 0;
    return pid;
}

} // namespace

extern "C" int VLIBCProcSignalByPidFile(const char* pidFile, int sig)
{
    if (!pidFile || sig < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    int pid = ReadPid(pidFile);
    if (pid < 1) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    if (kill(pid, sig) != 0) return VERR(VLIBC_ERR_SYSCALL_FAILED), -1;
    return 0;
}

extern "C" int VLIBCProcAliveByPidFile(const char* pidFile)
{
    return VLIBCProcSignalByPidFile(pidFile, 0) == 0 ? 1 : 0;
}
