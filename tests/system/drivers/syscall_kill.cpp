// syscall_kill.cpp: runs commands one after another, counts the file-changing system calls of
// all of them and their children in one counter, and can kill the whole run at the K-th call,
// for the kill sweep of the configuration upgrade (tests/system/test_config_kill_sweep.py).
//
// clang-format off
//   syscall_kill [--kill-at K] [--trace] -- PROG [ARGS...] [';;' PROG [ARGS...]]...
//     Each command runs in a process group of its own under a seccomp filter that hands every
//     file-changing call to this program before the kernel makes it: write, pwrite, writev,
//     truncate, fallocate, rename, link, symlink, unlink, mkdir, rmdir, mknod, chmod, chown,
//     utimes, the xattr setters, copy_file_range, sendfile, splice, and open/openat/creat with
//     O_CREAT or O_TRUNC. Calls on pipes, sockets and devices (a log line, a captured output,
//     /dev/null) and paths under /dev, /proc and /sys are let through without counting.
//     With --kill-at K the K-th counted call is never made: every process of the command
//     (its group, and children that left the group, which this program collects as the
//     subreaper) is killed with SIGKILL, and no later command starts.
//     Prints, with --trace, one line per counted call:
//       K <tab> COMMAND# <tab> PROGRAM <tab> CALL <tab> PATH <tab> PATH2|- <tab> STEP|- <tab> BYTES
//     (paths resolved against the caller's directory; STEP is the last "update config for
//     version: N" that the command logged; BYTES what a write-like call asks to write), then
//       calls=N killed=K|0 status=S1,S2,... bytes=B
//     (the exit status of each command that ran, "k" for the killed one; the bytes that the
//     counted calls asked to write, over all commands). The commands' own
//     standard output goes to standard error.
// clang-format on
//
// Why a seccomp supervisor and not a preload library: it sees every call the kernel gets,
// also those the C library makes inside itself (stdio's write, fopen's open) and those of
// programs that do not go through the C library's exported functions; one process holds the
// one counter, so the order is the order the kernel saw; and the call is stopped before it is
// made, so "killed at K" means exactly K-1 calls happened.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#else
#error "syscall_kill: unknown architecture"
#endif

// Where a call names what it changes: an fd argument, or a (directory fd, path) pair or two;
// `flags` is the argument holding open flags (counted only with O_CREAT or O_TRUNC).
constexpr int kNone = -1;
constexpr int kCwd = -2; // the path is relative to the current directory
struct CallRule {
    long nr;
    const char* name;
    int fd;
    int dir1, path1;
    int dir2, path2;
    int flags;
    bool firstIsText; // symlink: the first "path" is the link's target, not resolved
};

#define FD_CALL(n, i)                                                                              \
    {                                                                                              \
        __NR_##n, #n, i, kNone, kNone, kNone, kNone, kNone, false                                  \
    }
#define PATH_CALL(n, d, p)                                                                         \
    {                                                                                              \
        __NR_##n, #n, kNone, d, p, kNone, kNone, kNone, false                                      \
    }
#define TWO_PATHS(n, d1, p1, d2, p2)                                                               \
    {                                                                                              \
        __NR_##n, #n, kNone, d1, p1, d2, p2, kNone, false                                          \
    }

const CallRule kCalls[] = {
    FD_CALL(write, 0),
    FD_CALL(pwrite64, 0),
    FD_CALL(writev, 0),
    FD_CALL(pwritev, 0),
    FD_CALL(pwritev2, 0),
    FD_CALL(ftruncate, 0),
    FD_CALL(fallocate, 0),
    FD_CALL(fchmod, 0),
    FD_CALL(fchown, 0),
    FD_CALL(fsetxattr, 0),
    FD_CALL(fremovexattr, 0),
    FD_CALL(copy_file_range, 2),
    FD_CALL(sendfile, 0),
    FD_CALL(splice, 2),
    PATH_CALL(unlinkat, 0, 1),
    PATH_CALL(mkdirat, 0, 1),
    PATH_CALL(mknodat, 0, 1),
    PATH_CALL(fchmodat, 0, 1),
    PATH_CALL(fchownat, 0, 1),
    PATH_CALL(utimensat, 0, 1),
    PATH_CALL(truncate, kCwd, 0),
    PATH_CALL(setxattr, kCwd, 0),
    PATH_CALL(lsetxattr, kCwd, 0),
    PATH_CALL(removexattr, kCwd, 0),
    PATH_CALL(lremovexattr, kCwd, 0),
    TWO_PATHS(renameat, 0, 1, 2, 3),
    TWO_PATHS(renameat2, 0, 1, 2, 3),
    TWO_PATHS(linkat, 0, 1, 2, 3),
    {__NR_symlinkat, "symlinkat", kNone, kNone, 0, 1, 2, kNone, true},
    {__NR_openat, "openat", kNone, 0, 1, kNone, kNone, 2, false},
#ifdef __NR_open
    {__NR_open, "open", kNone, kCwd, 0, kNone, kNone, 1, false},
    PATH_CALL(creat, kCwd, 0),
    PATH_CALL(unlink, kCwd, 0),
    PATH_CALL(rmdir, kCwd, 0),
    PATH_CALL(mkdir, kCwd, 0),
    PATH_CALL(mknod, kCwd, 0),
    PATH_CALL(chmod, kCwd, 0),
    PATH_CALL(chown, kCwd, 0),
    PATH_CALL(lchown, kCwd, 0),
    PATH_CALL(utimes, kCwd, 0),
    TWO_PATHS(rename, kCwd, 0, kCwd, 1),
    TWO_PATHS(link, kCwd, 0, kCwd, 1),
    {__NR_symlink, "symlink", kNone, kNone, 0, kCwd, 1, kNone, true},
#endif
};

// The filter: the calls above go to the supervisor (open-like ones only with O_CREAT or
// O_TRUNC), and sendto too, which carries the log lines that name the running step.
std::vector<sock_filter> BuildFilter()
{
    std::vector<long> notify;
    std::vector<const CallRule*> flagged;
    for (const CallRule& s : kCalls)
        if (s.flags == kNone)
            notify.push_back(s.nr);
        else
            flagged.push_back(&s);
    notify.push_back(__NR_sendto);
    std::vector<sock_filter> f = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    // Then one JEQ per notified call, three instructions per flagged call (JEQ, load of the
    // flags, JSET), ALLOW and NOTIFY: every jump goes forward.
    size_t allowAt = f.size() + notify.size() + 3 * flagged.size();
    size_t notifyAt = allowAt + 1;
    auto to = [&f](size_t target) { return static_cast<unsigned char>(target - (f.size() + 1)); };
    for (long nr : notify)
        f.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), to(notifyAt), 0));
    for (const CallRule* s : flagged) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(s->nr), 0, 2));
        auto arg = offsetof(seccomp_data, args) + sizeof(__u64) * static_cast<size_t>(s->flags);
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(arg)));
        f.push_back(
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT | O_TRUNC, to(notifyAt), to(allowAt)));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    return f;
}

std::string ReadLink(const std::string& path)
{
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string ReadMemory(pid_t pid, unsigned long long addr, size_t max, bool stopAtNul)
{
    if (addr == 0) return std::string();
    int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string out(max, '\0');
    ssize_t n = pread(fd, out.data(), max, static_cast<off_t>(addr));
    close(fd);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (stopAtNul) {
        size_t nul = out.find('\0');
        if (nul != std::string::npos) out.resize(nul);
    }
    return out;
}

std::string FdPath(pid_t pid, long long fd)
{
    std::string proc = "/proc/" + std::to_string(pid);
    if (static_cast<int>(fd) == AT_FDCWD) return ReadLink(proc + "/cwd");
    return ReadLink(proc + "/fd/" + std::to_string(static_cast<int>(fd)));
}

// Does the fd name a regular file or a directory (not a pipe, socket or device)?
bool FdIsFile(pid_t pid, long long fd)
{
    struct stat st {};
    std::string p = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(static_cast<int>(fd));
    return stat(p.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

std::string Resolve(pid_t pid, const seccomp_data& d, int dirArg, int pathArg)
{
    std::string path = ReadMemory(pid, d.args[pathArg], PATH_MAX, true);
    if (!path.empty() && path[0] == '/') return path;
    long long dirfd = dirArg == kCwd ? AT_FDCWD : static_cast<int>(d.args[dirArg]);
    std::string dir = FdPath(pid, dirfd);
    if (path.empty()) return dir; // AT_EMPTY_PATH or a NULL path: the fd itself
    return dir + "/" + path;
}

bool Pseudo(const std::string& path)
{
    for (const char* top : {"/dev/", "/proc/", "/sys/"})
        if (path.compare(0, strlen(top), top) == 0) return true;
    return path == "/dev" || path == "/proc" || path == "/sys";
}

std::string ReadFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string Comm(pid_t pid)
{
    std::string s = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s.empty() ? "?" : s;
}

// Every process below this one (the subreaper collects the orphans of the command).
std::vector<pid_t> Descendants()
{
    std::vector<std::pair<pid_t, pid_t>> parents;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            char* end = nullptr;
            long pid = strtol(e->d_name, &end, 10);
            if (*end != '\0' || pid <= 0) continue;
            char path[64];
            snprintf(path, sizeof path, "/proc/%ld/stat", pid);
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buf[512] = {};
            ssize_t n = read(fd, buf, sizeof buf - 1);
            close(fd);
            if (n <= 0) continue;
            const char* paren = strrchr(buf, ')');
            char state = 0;
            long ppid = 0;
            if (!paren || sscanf(paren + 1, " %c %ld", &state, &ppid) != 2) continue;
            if (state != 'Z') parents.emplace_back(static_cast<pid_t>(pid), ppid);
        }
        closedir(dir);
    }
    std::set<pid_t> tree = {getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [pid, ppid] : parents)
            if (tree.count(ppid) && !tree.count(pid)) grew = tree.insert(pid).second || grew;
    }
    tree.erase(getpid());
    return {tree.begin(), tree.end()};
}

void KillTree(pid_t group)
{
    kill(-group, SIGKILL);
    for (int round = 0; round < 1000; ++round) {
        std::vector<pid_t> left = Descendants();
        if (left.empty()) return;
        for (pid_t p : left)
            kill(p, SIGKILL);
        usleep(1000);
    }
    fprintf(stderr, "syscall_kill: processes survive SIGKILL\n");
}

struct Supervisor {
    long killAt = 0;
    bool trace = false;
    long count = 0;
    unsigned long long bytes = 0;
    bool killed = false;
    int command = 0;
    std::string step;
    std::string traceText;

    const CallRule* Find(long nr)
    {
        for (const CallRule& s : kCalls)
            if (s.nr == nr) return &s;
        return nullptr;
    }

    // The bytes between a descriptor's position and the end of its file.
    static unsigned long long Left(pid_t pid, unsigned long long fd)
    {
        std::string proc = "/proc/" + std::to_string(pid);
        std::string n = std::to_string(static_cast<int>(fd));
        struct stat st {};
        if (stat((proc + "/fd/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
        std::string info = ReadFile(proc + "/fdinfo/" + n);
        size_t at = info.find("pos:");
        long long pos = at == std::string::npos ? 0 : atoll(info.c_str() + at + 4);
        return st.st_size > pos ? static_cast<unsigned long long>(st.st_size - pos) : 0;
    }

    // The bytes a write-like call asks to write (0 for the others).
    static unsigned long long Size(pid_t pid, const seccomp_data& d)
    {
        if (d.nr == __NR_write || d.nr == __NR_pwrite64) return d.args[2];
        // Copies ask for up to a length (cp asks for "all"): what is left of the source.
        if (d.nr == __NR_copy_file_range || d.nr == __NR_splice)
            return std::min<unsigned long long>(d.args[4], Left(pid, d.args[0]));
        if (d.nr == __NR_sendfile)
            return std::min<unsigned long long>(d.args[3], Left(pid, d.args[1]));
        if (d.nr != __NR_writev && d.nr != __NR_pwritev && d.nr != __NR_pwritev2) return 0;
        size_t n = d.args[2] < 1024 ? static_cast<size_t>(d.args[2]) : 1024;
        std::string iov = ReadMemory(pid, d.args[1], n * sizeof(iovec), false);
        unsigned long long total = 0;
        for (size_t i = 0; i + sizeof(iovec) <= iov.size(); i += sizeof(iovec)) {
            iovec v{};
            memcpy(&v, iov.data() + i, sizeof v);
            total += v.iov_len;
        }
        return total;
    }

    // Returns true when the call must not be made (the run was killed).
    bool Handle(const seccomp_notif& req, pid_t group)
    {
        const seccomp_data& d = req.data;
        pid_t pid = static_cast<pid_t>(req.pid);
        if (d.nr == __NR_sendto) {
            std::string text =
                ReadMemory(pid, d.args[1], d.args[2] < 1024 ? d.args[2] : 1024, false);
            static const char kMark[] = "update config for version: ";
            size_t at = text.find(kMark);
            if (at != std::string::npos)
                step = "version " + std::to_string(atol(text.c_str() + at + sizeof kMark - 1));
            return false;
        }
        const CallRule* s = Find(d.nr);
        if (!s) return false;
        std::string path1, path2;
        if (s->fd != kNone) {
            if (!FdIsFile(pid, static_cast<int>(d.args[s->fd]))) return false;
            path1 = FdPath(pid, static_cast<int>(d.args[s->fd]));
        } else {
            path1 = s->firstIsText ? ReadMemory(pid, d.args[s->path1], PATH_MAX, true)
                                   : Resolve(pid, d, s->dir1, s->path1);
            if (s->path2 != kNone) path2 = Resolve(pid, d, s->dir2, s->path2);
            if (!s->firstIsText && Pseudo(path1)) return false;
            if (s->firstIsText && Pseudo(path2)) return false;
        }
        ++count;
        unsigned long long size = Size(pid, d);
        bytes += size;
        if (trace) {
            char head[64];
            snprintf(head, sizeof head, "%ld\t%d\t", count, command);
            traceText += head + Comm(pid) + "\t" + s->name + "\t" + path1 + "\t" +
                         (path2.empty() ? "-" : path2) + "\t" + (step.empty() ? "-" : step) + "\t" +
                         std::to_string(size) + "\n";
        }
        if (count != killAt) return false;
        KillTree(group);
        killed = true;
        return true;
    }
};

// One byte with room for one descriptor: how the child hands its filter's listener over.
struct FdMessage {
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    FdMessage()
    {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    FdMessage(const FdMessage&) = delete;
};

int Launch(char** argv, int* listener)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    std::vector<sock_filter> filter = BuildFilter();
    sock_fprog prog{static_cast<unsigned short>(filter.size()), filter.data()};
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(sv[0]);
        setpgid(0, 0);
        dup2(2, 1);
        long fd =
            syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
        if (fd < 0 && errno == EACCES) {
            prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
            fd = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                         &prog);
        }
        if (fd < 0) {
            perror("syscall_kill: seccomp");
            _exit(126);
        }
        FdMessage m;
        int lfd = static_cast<int>(fd);
        cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &lfd, sizeof lfd);
        // The send itself is not under the filter's counted calls (sendmsg).
        if (sendmsg(sv[1], &m.msg, 0) != 1) _exit(126);
        close(lfd);
        close(sv[1]);
        execv(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    close(sv[1]);
    setpgid(pid, pid);
    FdMessage m;
    *listener = -1;
    if (recvmsg(sv[0], &m.msg, MSG_CMSG_CLOEXEC) == 1) {
        cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
        if (c && c->cmsg_type == SCM_RIGHTS) memcpy(listener, CMSG_DATA(c), sizeof(int));
    }
    close(sv[0]);
    return pid;
}

// Serves the command's notifications until it and every process it left have ended.
// Returns the command's wait status, or -1 when it was killed.
int Serve(Supervisor& sup, pid_t child, int listener)
{
    seccomp_notif_sizes sizes{};
    syscall(__NR_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes);
    std::vector<char> reqBuf(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> respBuf(
        std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    int status = 0;
    bool childDone = false;
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        int r = poll(&p, 1, 50);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (p.revents & POLLIN)) {
            memset(reqBuf.data(), 0, reqBuf.size());
            auto* req = reinterpret_cast<seccomp_notif*>(reqBuf.data());
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) continue;
            if (sup.killed || sup.Handle(*req, child)) continue; // no answer: the caller dies
            memset(respBuf.data(), 0, respBuf.size());
            auto* resp = reinterpret_cast<seccomp_notif_resp*>(respBuf.data());
            resp->id = req->id;
            resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
            continue;
        }
        if (r > 0 && (p.revents & (POLLHUP | POLLERR))) break;
        if (!childDone && waitpid(child, &status, WNOHANG) == child) childDone = true;
        if (childDone && Descendants().empty()) break;
    }
    close(listener);
    if (sup.killed) KillTree(child);
    if (!childDone) waitpid(child, &status, 0);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return sup.killed ? -1 : status;
}

} // namespace

int main(int argc, char** argv)
{
    Supervisor sup;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (strcmp(argv[i], "--kill-at") == 0 && i + 1 < argc)
            sup.killAt = atol(argv[++i]);
        else if (strcmp(argv[i], "--trace") == 0)
            sup.trace = true;
        else
            break;
    }
    if (i >= argc || strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
        fprintf(stderr, "usage: %s [--kill-at K] [--trace] -- PROG [ARGS...] [';;' PROG...]\n",
                argv[0]);
        return 2;
    }
    std::vector<std::vector<char*>> commands(1);
    for (++i; i < argc; ++i) {
        if (strcmp(argv[i], ";;") == 0)
            commands.emplace_back();
        else
            commands.back().push_back(argv[i]);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    std::string statuses;
    for (auto& cmd : commands) {
        if (cmd.empty()) continue;
        cmd.push_back(nullptr);
        ++sup.command;
        sup.step.clear();
        int listener = -1;
        pid_t child = Launch(cmd.data(), &listener);
        if (child < 0 || listener < 0) {
            perror("syscall_kill: start");
            if (child > 0) KillTree(child), waitpid(child, nullptr, 0);
            return 2;
        }
        int status = Serve(sup, child, listener);
        if (!statuses.empty()) statuses += ",";
        if (status == -1) {
            statuses += "k";
            break;
        }
        statuses += WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                      : "sig" + std::to_string(WTERMSIG(status));
    }
    fputs(sup.traceText.c_str(), stdout);
    printf("calls=%ld killed=%ld status=%s bytes=%llu\n", sup.count, sup.killed ? sup.killAt : 0L,
           statuses.c_str(), sup.bytes);
    return 0;
}
