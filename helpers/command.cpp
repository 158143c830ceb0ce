// command.cpp: the one command runner (see command.h). The child reports a failed exec
// through a close-on-exec pipe, so that "could not be started" is never confused with an
// exit status that the program itself chose.
#include "helpers/command.h"
#include "helpers/change_guard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/fd_io.h"
#include "helpers/proc_child.h"
#include "helpers/unique.h"

namespace velm::base {

int CommandOutcome::ShellStatus() const
{
    switch (kind) {
    case Kind::Exited:
        return value;
    case Kind::Signaled:
        return 128 + value;
    case Kind::NotStarted:
        break;
    }
    return -1;
}

std::string CommandOutcome::Describe() const
{
    switch (kind) {
    case Kind::Exited:
        return "exited with " + std::to_string(value);
    case Kind::Signaled:
        return "killed by signal " + std::to_string(value);
    case Kind::NotStarted:
        break;
    }
    return std::string("not started (") + strerror(value) + ")";
}

namespace {

// A descriptor that becomes readable when the child `pid` ends, where the kernel has them;
// else none, and the wait wakes once a second to look.
UniqueFd ChildEndFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

// Waits for the child while calling `whileRunning` about once a second, and takes what it
// writes to `outRead` (when >= 0) into `output` meanwhile, so that a full pipe never stops it.
pid_t WaitChildRunning(pid_t pid, int* status, const std::function<void()>& whileRunning,
                       UniqueFd& outRead, std::string* output)
{
    UniqueFd childEnd = ChildEndFd(pid);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        pid_t ended = waitpid(pid, status, WNOHANG);
        if (ended == pid) return ended;
        if (ended < 0 && errno != EINTR) return ended;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = (next.tv_sec - now.tv_sec) * 1000 + (next.tv_nsec - now.tv_nsec) / 1000000;
        if (left <= 0) {
            whileRunning();
            next = now;
            next.tv_sec += 1;
            left = 1000;
        }
        pollfd fds[2] = {{childEnd.get(), POLLIN, 0}, {outRead.get(), POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue; // time out, or a signal
        if (fds[1].revents) {
            char buffer[4096];
            ssize_t got = read(outRead.get(), buffer, sizeof buffer);
            if (got > 0)
                output->append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                outRead.reset(); // the end of the output (the child may still run)
        }
    }
}

} // namespace

CommandOutcome RunCommand(const std::vector<std::string>& argv, const CommandOptions& options)
{
    CommandOutcome outcome;
    if (argv.empty()) {
        outcome.value = EINVAL;
        return outcome;
    }
    // A program may write anything: the change guard keeps what it guards first.
    if (options.changesFiles && !BeforeChange(nullptr)) {
        outcome.value = EIO;
        return outcome;
    }
    // Everything the child needs is built before the fork: the child only calls
    // async-signal-safe functions.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (options.environment) {
        env.reserve(options.environment->size() + 1);
        for (const std::string& entry : *options.environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
    }
    char* const* envp = options.environment ? env.data() : environ;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        outcome.value = errno;
        return outcome;
    }
    UniqueFd reportRead(report[0]), reportWrite(report[1]);
    UniqueFd outRead, outWrite;
    if (options.output) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            outcome.value = errno;
            return outcome;
        }
        outRead.reset(out[0]);
        outWrite.reset(out[1]);
    }

    ChildWaitScope childWait;
    pid_t pid = fork();
    if (pid < 0) {
        outcome.value = errno;
        return outcome;
    }
    if (pid == 0) {
        // The core's lock files are opened close-on-exec: the program does not keep them, and
        // a child whose exec failed only _exits.
        if (options.quiet) RedirectStdioToDevNull();
        if (outWrite.get() >= 0)
            dup2(outWrite.get(), STDOUT_FILENO);
        else if (options.stdoutFd >= 0)
            dup2(options.stdoutFd, STDOUT_FILENO);
        signal(SIGPIPE, SIG_DFL);
        if (strchr(args[0], '/'))
            execve(args[0], args.data(), envp);
        else
            execvpe(args[0], args.data(), envp);
        int err = errno;
        ssize_t ignored = write(reportWrite.get(), &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    reportWrite.reset();
    outWrite.reset();

    // The report pipe closes at the exec, or brings the exec's error.
    int execError = 0;
    ssize_t got;
    do {
        got = read(reportRead.get(), &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    const bool started = got != static_cast<ssize_t>(sizeof execError);

    int status = 0;
    pid_t ended;
    if (started && options.whileRunning) {
        ended = WaitChildRunning(pid, &status, options.whileRunning, outRead, options.output);
    } else {
        if (outRead.get() >= 0) (void)ReadAll(outRead.get(), options.output);
        outRead.reset();
        ended = WaitChild(pid, &status);
    }
    if (!started) {
        outcome.value = execError;
        return outcome;
    }
    if (ended != pid) {
        outcome.value = errno;
        return outcome;
    }
    // What is left of the output once the child has ended.
    if (outRead.get() >= 0) (void)ReadAll(outRead.get(), options.output);
    if (WIFSIGNALED(status)) {
        outcome.kind = CommandOutcome::Kind::Signaled;
        outcome.value = WTERMSIG(status);
    } else {
        outcome.kind = CommandOutcome::Kind::Exited;
        outcome.value = WEXITSTATUS(status);
    }
    return outcome;
}

CommandOutcome RunShell(std::string_view line, const CommandOptions& options)
{
    return RunCommand({"/bin/sh", "-c", std::string(line)}, options);
}

} // namespace velm::base
