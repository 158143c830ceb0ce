// private_mounts.h: fixed system paths ("/tmp/lock/", "/etc/velminfo.conf", "/tmp/<key>")
// tested where they are ours, never the machine's own. The test process (root) moves into
// a private mount namespace in which /tmp is a fresh tmpfs and /etc an overlay whose changes
// land in that tmpfs; the machine's mounts and files are untouched.
#pragma once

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
// paths. The body uses gtest's EXPECT macros; the child prints its failures. Returns 0 when
// the body had none, 1 when it had, 76 when the child died, 77 when the private root is not
// available.
int RunInFreshRoot(const std::function<void()>& body);

} // namespace testsupport

// Skips the current test when the private mounts are not available.
#define REQUIRE_PRIVATE_MOUNTS()                                                                   \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!testsupport::EnterPrivateMounts(&why_)) GTEST_SKIP() << why_;                         \
    } while (0)

// Runs a lambda in a fresh root (RunInFreshRoot): the test fails when the lambda had failures,
// and is skipped without the private root.
#define RUN_IN_FRESH_ROOT(...)                                                                     \
    do {                                                                                           \
        int fresh_ = testsupport::RunInFreshRoot(__VA_ARGS__);                                     \
        if (fresh_ == 77) GTEST_SKIP() << "no private root";                                       \
        EXPECT_EQ(fresh_, 0) << "failures in the fresh root (see above)";                          \
    } while (0)
