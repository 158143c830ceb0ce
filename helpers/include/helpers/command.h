// command.h: the one way to run a command and wait for it, for the libraries and the
// program. A command is an argument vector (run without a shell) or a shell line (run by
// "/bin/sh -c"); its output can be captured or sent to a descriptor. The outcome tells
// apart what a raw wait status mixes up: the program could not be started at all, it
// exited with a status, or a signal ended it.
//
//   CommandOutcome out = RunCommand({"/bin/dd", "if=" + device, "of=" + path});
//   if (!out.succeeded()) log(out.Describe()), fail;
//
// Values that are not the caller's own literals go into an argument vector, or through the
// one shell-quoting helper into a shell line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::base {

struct CommandOutcome {
    enum class Kind {
        NotStarted, // fork or exec failed: nothing ran (`value` is the errno)
        Exited,     // the program exited (`value` is its exit status)
        Signaled,   // a signal ended it (`value` is the signal number)
    };
    Kind kind = Kind::NotStarted;
    int value = 0;

    bool started() const { return kind != Kind::NotStarted; }
    // Exited with status 0.
    bool succeeded() const { return kind == Kind::Exited && value == 0; }
    // The status as a shell reports it: the exit status, 128 + the signal number, or -1
    // when nothing ran.
    int ShellStatus() const;
    // "not started (No such file or directory)", "exited with 2", "killed by signal 9".
    std::string Describe() const;
};

struct CommandOptions {
    // Receives everything the command writes to its standard output.
    std::string* output = nullptr;
    // When >= 0 (and no output is captured): the command's standard output.
    int stdoutFd = -1;
    // Standard input, output (unless captured or given) and error on /dev/null.
    bool quiet = false;
    // When set: the command's whole environment ("NAME=value" each), instead of the caller's.
    const std::vector<std::string>* environment = nullptr;
    // False for a command that only reads (a query): the change guard is not asked first.
    bool changesFiles = true;
    // When set: called once the program has started and then about once a second until it
    // ends (for progress reports). Not called for a program that could not be started.
    std::function<void()> whileRunning = nullptr;
};

// Runs `argv` (argv[0] is the program's path; a name without "/" is looked up in the
// caller's PATH) and waits for it.
[[nodiscard]] CommandOutcome RunCommand(const std::vector<std::string>& argv,
                                        const CommandOptions& options = {});

// Runs `line` with "/bin/sh -c" and waits for it. A shell that cannot be started is
// NotStarted (a shell that starts but cannot find the command exits with 127).
[[nodiscard]] CommandOutcome RunShell(std::string_view line, const CommandOptions& options = {});

} // namespace velm::base
