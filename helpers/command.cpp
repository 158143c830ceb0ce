// command.cpp: the one command runner (see command.h). The child reports a failed exec
// through a close-on-exec pipe, so that "could not be started" is never confused with an
// exit status that the program itself chose.
#include "helpers/command.h"
#include "helpers/change_guard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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

CommandOutcome RunCommand(const std::vector<std::string>& argv, const CommandOptions& options)
{
    CommandOutcome outcome;
    if (argv.empty()) {
        outcome.value = EINVAL;
        return outcome;
    }
    // A program may write anything: the change guard keeps what it guards first.
    if (!BeforeChange(nullptr)) {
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
        if (options.quiet) RedirectStdioToDevNull();
        if (outWrite.get() >= 0)
            dup2(outWrite.get(), STDOUT_FILENO);
        else if (options.stdoutFd >= 0)
            dup2(options.stdoutFd, STDOUT_FILENO);
        // The lock files of the libraries are opened close-on-exec: the program started here
        // never holds the caller's locks, and a child whose exec fails only _exits.
        signal(SIGPIPE, SIG_DFL);
        if (strchr(args[0], '/'))
            execv(args[0], args.data());
        else
            execvp(args[0], args.data());
        int err = errno;
        ssize_t ignored = write(reportWrite.get(), &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    reportWrite.reset();
    outWrite.reset();
    if (outRead.get() >= 0) (void)ReadAll(outRead.get(), options.output);

    int execError = 0;
    ssize_t got;
    do {
        got = read(reportRead.get(), &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);

    int status = 0;
    pid_t ended = WaitChild(pid, &status);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        outcome.value = execError;
        return outcome;
    }
    if (ended != pid) {
        outcome.value = errno;
        return outcome;
    }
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
