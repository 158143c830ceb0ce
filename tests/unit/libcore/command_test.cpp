// The one command runner: the three outcomes, captured output, output to a descriptor, the
// environment, the change guard, and the calls while the command runs.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

#include "helpers/change_guard.h"
#include "helpers/command.h"
#include "test_support.h"

using velm::base::CommandOptions;
using velm::base::CommandOutcome;
using velm::base::RunCommand;
using velm::base::RunShell;

namespace {

TEST(Command, Outcomes)
{
    struct Case {
        CommandOutcome outcome;
        CommandOutcome::Kind kind;
        int value;
        int shellStatus;
        const char* described;
    } cases[] = {
        {RunCommand({"/bin/true"}), CommandOutcome::Kind::Exited, 0, 0, "exited with 0"},
        {RunShell("exit 3"), CommandOutcome::Kind::Exited, 3, 3, "exited with 3"},
        {RunShell("kill -9 $$"), CommandOutcome::Kind::Signaled, SIGKILL, 128 + SIGKILL,
         "killed by signal 9"},
        // A program that cannot be started is not confused with an exit status of 127.
        {RunCommand({"/nonexistent/program"}), CommandOutcome::Kind::NotStarted, ENOENT, -1,
         "not started (No such file or directory)"},
        {RunShell("/nonexistent/program"), CommandOutcome::Kind::Exited, 127, 127,
         "exited with 127"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome.kind, c.kind) << c.described;
        EXPECT_EQ(c.outcome.value, c.value) << c.described;
        EXPECT_EQ(c.outcome.ShellStatus(), c.shellStatus) << c.described;
        EXPECT_EQ(c.outcome.Describe(), c.described);
        EXPECT_EQ(c.outcome.succeeded(), c.value == 0 && c.kind == CommandOutcome::Kind::Exited);
    }
}

TEST(Command, OutputCapturedOrSentToADescriptor)
{
    std::string output;
    CommandOptions capture;
    capture.output = &output;
    // Arguments reach the program as they are, one word each, without a shell.
    ASSERT_TRUE(RunCommand({"/bin/echo", "a b", "$HOME;x"}, capture).succeeded());
    EXPECT_EQ(output, "a b $HOME;x\n");

    testsupport::TempDir dir;
    std::string path = dir.file("out");
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    CommandOptions toFile;
    toFile.stdoutFd = fileno(file);
    ASSERT_TRUE(RunShell("echo one", toFile).succeeded());
    ASSERT_TRUE(RunShell("echo two", toFile).succeeded()); // appended: the offset is shared
    fclose(file);
    EXPECT_EQ(testsupport::ReadFile(path), "one\ntwo\n");
}

TEST(Command, EnvironmentReplacesTheCallers)
{
    const std::vector<std::string> environment = {"A=1", "B=x y"};
    std::string output;
    CommandOptions options;
    options.output = &output;
    options.environment = &environment;
    ASSERT_TRUE(RunCommand({"/usr/bin/env"}, options).succeeded());
    EXPECT_EQ(output, "A=1\nB=x y\n");
}

// A guard that refuses every change: a program that may write is not started, a query is.
TEST(Command, AQueryDoesNotAskTheChangeGuard)
{
    struct Refuse : velm::base::ChangeGuard {
        int asked = 0;
        bool BeforeChange(const char*) override { return ++asked, false; }
    } refuse;
    velm::base::ChangeGuard* previous = velm::base::SetChangeGuard(&refuse);
    CommandOutcome writer = RunCommand({"/bin/true"});
    CommandOptions query;
    query.changesFiles = false;
    CommandOutcome reader = RunCommand({"/bin/true"}, query);
    velm::base::SetChangeGuard(previous);
    EXPECT_EQ(writer.Describe(), "not started (Input/output error)");
    EXPECT_TRUE(reader.succeeded()) << reader.Describe();
    EXPECT_EQ(refuse.asked, 1);
}

// The command waits for a file that the second call creates: the calls go on while it runs,
// and what it writes meanwhile (more than a pipe holds) is taken as it comes.
TEST(Command, CalledWhileRunning)
{
    testsupport::TempDir dir;
    const std::string flag = dir.file("flag");
    int calls = 0;
    std::string output;
    CommandOptions options;
    options.output = &output;
    options.whileRunning = [&] {
        if (++calls == 2) testsupport::WriteFile(flag, "");
    };
    CommandOutcome outcome =
        RunCommand({"/bin/sh", "-c",
                    "head -c 200000 /dev/zero; while [ ! -e \"$0\" ]; do sleep 0.05; done; "
                    "echo end",
                    flag},
                   options);
    EXPECT_TRUE(outcome.succeeded()) << outcome.Describe();
    EXPECT_GE(calls, 2);
    EXPECT_EQ(output.size(), 200000u + 4);
    EXPECT_TRUE(output.ends_with("end\n"));

    // A program that could not be started is not running: no call.
    calls = 0;
    EXPECT_EQ(RunCommand({"/nonexistent/program"}, options).kind, CommandOutcome::Kind::NotStarted);
    EXPECT_EQ(calls, 0);
}

} // namespace
