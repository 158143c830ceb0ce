// appliance_root.h: the fixed paths of the crontab and the task scheduler ("/etc/crontab",
// "/usr/velm/etc/", "/tmp/", "/var/run/crond.pid", "/tmp/lock/") made the test's own. The
// test body runs in a child process with a mount namespace of its own: a fresh tmpfs on /tmp
// and on /run, and overlays on /etc and /usr whose changes stay in that tmpfs, so nothing of
// the machine is written and every test starts from the same empty appliance paths.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline bool EnterApplianceRoot(std::string* why)
{
    auto fail = [why](const char* what) {
        *why = std::string(what) + ": " + strerror(errno);
        return false;
    };
    if (unshare(CLONE_NEWNS) != 0) return fail("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private /");
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return fail("tmpfs /tmp");
    for (const char* dir :
         {"/tmp/.o", "/tmp/.o/etc", "/tmp/.o/etc.w", "/tmp/.o/usr", "/tmp/.o/usr.w"})
        mkdir(dir, 0755);
    if (mount("overlay", "/etc", "overlay", 0,
              "lowerdir=/etc,upperdir=/tmp/.o/etc,workdir=/tmp/.o/etc.w") != 0)
        return fail("overlay /etc");
    if (mount("overlay", "/usr", "overlay", 0,
              "lowerdir=/usr,upperdir=/tmp/.o/usr,workdir=/tmp/.o/usr.w") != 0)
        return fail("overlay /usr");
    if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return fail("tmpfs /run");
    mkdir("/usr/velm", 0755);
    mkdir("/usr/velm/etc", 0755);
    mkdir("/usr/velm/bin", 0755);
    return true;
}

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
