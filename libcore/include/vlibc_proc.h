/* Process execution: programs and shell commands as child processes, pid files, /proc queries.
 *
 * Every child started here has its standard streams on /dev/null. While a caller waits, the
 * SA_NOCLDWAIT flag of the SIGCHLD action is cleared so that the exit status can be
 * collected, and set again afterwards when it was set before. A child's result is its exit
 * status when it exited, -1 when a signal ended it. */
#ifndef VLIBC_PROC_H
#define VLIBC_PROC_H

#include <stdio.h>
#include <sys/types.h>
#include "vlibc_list.h"
#include "vlibc_hash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One process as /proc/<pid>/status describes it (VLIBCProcGetByPid). */
typedef struct _tag_VLIBC_PROC_ {
    int pid;
    char state;    /* one letter: R, S, D, Z, T, ... */
    char name[16]; /* up to 15 characters */
    int ppid;
    int uid;  /* real user id */
    int gid;  /* real group id */
    int euid; /* effective user id */
    int egid; /* effective group id */
} VLIBC_PROC, *PVLIBC_PROC;

/* proc_exec: run prog with up to four arguments (the list ends at the first NULL), without a
 * shell, in "/", with only PATH in its environment; wait. The exit status (0 to 255), 0 when
 * the child was already collected, -1 (0x2A00) when fork or wait failed or a signal ended it. */
int VLIBCExec(const char* prog, const char* arg1, const char* arg2, const char* arg3,
              const char* arg4);
/* proc_exec: run prog with argv (argv[0] included, NULL-terminated) keeping the caller's
 * environment and directory; with wait 0 return 0 once started, else the child's result. */
int VLIBCExecv(const char* prog, char* const argv[], int wait);
/* proc_fork_close_io: fork; the child's standard streams go to /dev/null. */
pid_t VLIBCProcFork(void);
/* proc_fork_no_wait_child: 1 in the caller, 0 in a detached grandchild, -1 on failure. */
int VLIBCProcForkNoWaitChild(void);
/* proc_timed_exec_with_env: run prog with up to 30 arguments (NULL-terminated) and the
 * caller's environment; kill it after ulSecTimeout seconds (result 0, error 0x2E00). */
int VLIBCProcTimedExec(unsigned long ulSecTimeout, const char* szfProg, ...);
/* proc_ps: pids of the processes whose listing line matches pattern; returns how many
 * match (may exceed size; at most size pids are stored), -1 on failure. */
int VLIBCPs(const char* pattern, pid_t* pids, int size);
/* proc_ps: 1 when a process listing line matches pattern, else 0. */
int VLIBCPsMatch(const char* pattern);
/* proc_is_proc_alive: 1 when VLIBCPs finds a process for pattern, else 0. */
int VLIBCProcIsAlive(const char* pattern);
/* proc_signal_by_pid_file: send sig (0 or more) to the pid stored in pidFile; 0 or -1. */
int VLIBCProcSignalByPidFile(const char* pidFile, int sig);
/* proc_signal_by_pid_file: 1 when the process named in pidFile exists, else 0. */
int VLIBCProcAliveByPidFile(const char* pidFile);
/* proc_get_by_pid: a new record for pid in *proc (free it with VLIBCProcFree); 0 or -1. */
int VLIBCProcGetByPid(int pid, PVLIBC_PROC* proc);
/* proc_get_by_pid: free a record of VLIBCProcGetByPid; NULL is ignored. */
void VLIBCProcFree(PVLIBC_PROC proc);
/* proc_module_is_load: 1 when the kernel module is loaded, 0 when not, -1 on error. */
int VLIBCModuleIsLoaded(const char* name);

#ifdef __cplusplus
}
#endif
#endif
