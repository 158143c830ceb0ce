// proc_is_proc_alive.cpp: answers whether a process of a given name pattern runs, for
// callers that start or stop a service only when needed.
#include "vlibc.h"
#include "helpers/errors.h"

extern "C" int VLIBCProcIsAlive(const char* pattern)
{
    if (!pattern) return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    pid_t pids[256];
    return VLIBCPs(pattern, pids, 256) > 0 ? 1 : 0;
}
