// private_root_run.h: runs a test body in a forked child inside a root of its own (see
// private_mounts.h), where migration steps may write their fixed system paths ("/etc/...",
// "/usr/velm/...") and peers such as dash or python3 run on those files. The child's
// EXPECT failures are printed by the child and fail the test in the parent.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "private_mounts.h"
#include "test_support.h"

namespace testsupport {

// Runs `body` in a private root; skips when none can be made. Each call gets a root of its
// own (a mount and a UTS namespace and /tmp of its own beneath the overlay), so bodies never see
// the files of an earlier one, also when one test program runs all its tests in one process.
inline void InPrivateRoot(const std::function<void()>& body)
{
    REQUIRE_PRIVATE_MOUNTS();
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string why;
        // A UTS namespace of its own too: steps that set the host name (the versioned table
        // has one) must never rename the machine the tests run on.
        if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0 ||
            !EnterPrivateRoot(&why))
            _exit(77);
        // The appliance's own configuration directory, which every appliance has.
        std::filesystem::create_directories("/usr/velm/etc");
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private root";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failures in the private root (see above)";
}

// Writes `content` to `path`, creating its directories.
inline void Put(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, content);
    chmod(path.c_str(), mode);
}

// The standard output of a shell command, and its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// What the appliance's scripts see: the value of `key` after dash sources `file`.
inline std::string DashValue(const std::string& file, const std::string& key)
{
    int status = 0;
    std::string out =
        Shell("/usr/bin/dash -c '. " + file + " && printf %s \"$" + key + "\"'", &status);
    return status == 0 ? out : "<dash failed>";
}

// A value of a sectioned file as Python's configparser (strict, no interpolation) reads it;
// "<absent>" when the key or section is missing, "<configparser failed>" when it rejects
// the file.
inline std::string IniValue(const std::string& file, const std::string& section,
                            const std::string& key)
{
    const std::string script = "import configparser,sys\n"
                               "p=configparser.ConfigParser(strict=True,interpolation=None)\n"
                               "p.optionxform=str\n"
                               "p.read(sys.argv[1])\n"
                               "s,k=sys.argv[2],sys.argv[3]\n"
                               "print(p[s][k] if p.has_option(s,k) else \"<absent>\",end=\"\")\n";
    int status = 0;
    std::string out = Shell("/usr/bin/python3 -c '" + script + "' '" + file + "' '" + section +
                                "' '" + key + "' 2>/dev/null",
                            &status);
    return status == 0 ? out : "<configparser failed>";
}

} // namespace testsupport
