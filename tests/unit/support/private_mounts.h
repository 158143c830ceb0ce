// private_mounts.h: fixed system paths ("/tmp/lock/", "/etc/velminfo.conf", "/tmp/<key>")
// tested where they are ours, never the machine's own. The test process (root) moves into
// a private mount namespace in which /tmp is a fresh tmpfs and /etc an overlay whose changes
// land in that tmpfs; the machine's mounts and files are untouched.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace testsupport {

// Enters the private namespace once per process; later calls return the first answer.
// False (with the reason) when it is not possible, for example without the right to mount.
bool EnterPrivateMounts(std::string* why = nullptr);

// In a child process that already entered the private mounts: a root of its own, an
// overlay of the machine's root whose changes stay in the private /tmp, entered with
// chroot, so that paths such as "/etc.defaults/" or "/bin/<program>" can be written.
// Call only in a forked child; false (with the reason) when not possible.
bool EnterPrivateRoot(std::string* why = nullptr);

// Mounts a tmpfs of `bytes` at `dir` (created when missing), inside the private mounts;
// `extra` adds mount options (for example "nr_inodes=2").
bool MountSmallTmpfs(const std::string& dir, long bytes, const std::string& extra = "",
                     std::string* why = nullptr);

// Runs `body` in a forked child inside a root of its own that no other call shares (a mount
// namespace and /tmp of its own under the private root), for code bound to fixed system
// paths. Returns body's result (cut to 0..76), 76 when the child died, 77 when the private
// root is not available.
int RunInFreshRoot(const std::function<int()>& body);

// Checks inside a RunInFreshRoot body, where gtest's assertions cannot reach the test: a
// failed check is printed with its place and counted; the body returns the count.
int& FreshRootFailures();

} // namespace testsupport

// Skips the current test when the private mounts are not available.
#define REQUIRE_PRIVATE_MOUNTS()                                                                   \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!testsupport::EnterPrivateMounts(&why_)) GTEST_SKIP() << why_;                         \
    } while (0)

#define FRESH_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            ++testsupport::FreshRootFailures();                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
        }                                                                                          \
    } while (0)

// Runs `body` (a lambda returning nothing, using FRESH_CHECK) in a fresh root; the test fails
// with the number of failed checks, or is skipped without the private root.
#define RUN_IN_FRESH_ROOT(...)                                                                     \
    do {                                                                                           \
        int fresh_ = testsupport::RunInFreshRoot([&] {                                             \
            testsupport::FreshRootFailures() = 0;                                                  \
            (__VA_ARGS__)();                                                                       \
            return testsupport::FreshRootFailures();                                               \
        });                                                                                        \
        if (fresh_ == 77) GTEST_SKIP() << "no private root";                                       \
        EXPECT_EQ(fresh_, 0) << "failed checks in the fresh root (see above)";                     \
    } while (0)
