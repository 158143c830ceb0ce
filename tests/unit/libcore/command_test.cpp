// The one command runner: the three outcomes, captured output, output to a descriptor.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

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

} // namespace
