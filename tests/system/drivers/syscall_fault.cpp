// syscall_fault.cpp: runs a program with one system call made to fail, so that system tests
// can give the updater a kernel whose flash-driver buffer call (405) answers an error.
//   syscall_fault NR ARG0|any ERRNO -- PROGRAM [ARGS...]
// A seccomp filter answers ERRNO to system call NR (when its first argument is ARG0); every
// other call passes. The filter is inherited by the program and its children.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 6 || strcmp(argv[4], "--") != 0) {
        fprintf(stderr, "usage: %s NR ARG0|any ERRNO -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    unsigned nr = static_cast<unsigned>(strtoul(argv[1], nullptr, 10));
    bool anyArg = strcmp(argv[2], "any") == 0;
    unsigned arg0 = anyArg ? 0 : static_cast<unsigned>(strtoul(argv[2], nullptr, 10));
    unsigned err = static_cast<unsigned>(strtoul(argv[3], nullptr, 10));

    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arg0, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (err & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (anyArg) filter[3] = BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0);
    sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
        perror("seccomp");
        return 2;
    }
    execv(argv[5], argv + 5);
    perror(argv[5]);
    return 127;
}
