// private_root.h: the fixed system paths ("/etc/...", "/etc.defaults/...", "/usr/velm/...",
// "/bin/<program>", "/tmp/lock/", "/var/run/crond.pid") made a test's own, never the machine's.
//
// A private root is entered by a process of its own (root): it moves into a mount and a UTS
// namespace of its own, builds an overlay of the machine's root whose changes stay in a tmpfs
// of the namespace, mounts a fresh tmpfs on /tmp and on /run in it, binds the machine's /proc,
// /dev and /sys, and chroots into it. Every program of the machine (dash, python3, testparm,
// cron...) runs in it on the root's files; nothing of the machine is written, and a host name
// set in it stays in it.
//
// - InPrivateRoot(body): the usual form for a test. The body runs in a forked child in a root
//   of its own, so no body sees the files of another.
// - REQUIRE_PRIVATE_ROOT(): for test programs whose every test works on fixed paths; the test
//   process enters one root once, and its tests share it.
// - EnterPrivateRoot(): the entry itself, for a process of its own (a benchmark, a fuzz target).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace testsupport {

// Enters a private root (see above) in the calling process. Call it in a process of its own
// (a forked child, a benchmark or fuzz target) that has no other threads; false (with the
// reason) when it is not possible, for example without the right to mount.
bool EnterPrivateRoot(std::string* why = nullptr);

// The private root of the whole test process, entered once; later calls return the first
// answer.
bool EnterPrivateRootOnce(std::string* why = nullptr);

// Whether the calling process is inside a private root (entered here or by its parent).
bool InsidePrivateRoot();

// The test program's own trees (its source and build directories), which stay reachable at
// their paths inside a root, also under /tmp or /run.
std::vector<std::string> OwnTrees();

// Mounts a tmpfs of `bytes` at `dir` (created when missing), for tests of a full disk;
// `extra` adds mount options (for example "nr_inodes=2"). Only inside a private root.
bool MountSmallTmpfs(const std::string& dir, long bytes, const std::string& extra = "",
                     std::string* why = nullptr);

// Runs `body` in a forked child inside a root of its own; the child's test failures are
// printed by the child and fail the test; the test is skipped when no root can be made.
inline void InPrivateRoot(const std::function<void()>& body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string why;
        if (!EnterPrivateRoot(&why)) {
            fprintf(stderr, "no private root: %s\n", why.c_str());
            _exit(77);
        }
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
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

// Skips the current test when the test process cannot enter its private root.
#define REQUIRE_PRIVATE_ROOT()                                                                     \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!testsupport::EnterPrivateRootOnce(&why_)) GTEST_SKIP() << why_;                       \
    } while (0)
