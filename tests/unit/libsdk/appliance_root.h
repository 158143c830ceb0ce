// appliance_root.h: the fixed paths of the crontab and the task scheduler made the test's
// own: the test body runs in a child process that entered EnterApplianceRoot
// (appliance_paths.h), so every test starts from the same empty appliance paths.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "appliance_paths.h"

namespace testsupport {

// Runs `body` in the child; its test failures fail the test.
inline void InApplianceRoot(const std::function<void()>& body)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string why;
        if (!EnterApplianceRoot(&why)) {
            fprintf(stderr, "appliance paths unavailable: %s\n", why.c_str());
            _exit(77);
        }
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mounts";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failures in the appliance child (see above)";
}

} // namespace testsupport
