// private_mounts.h: fixed system paths ("/tmp/lock/", "/etc/velminfo.conf", "/tmp/<key>")
// tested where they are ours, never the machine's own. The test process (root) moves into
// a private mount namespace in which /tmp is a fresh tmpfs and /etc an overlay whose changes
// land in that tmpfs; the machine's mounts and files are untouched.
#pragma once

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

// For test programs whose every test works on fixed system paths: the private root above,
// entered by the test process itself once (later calls return the first answer). Tests of
// such a program share the root, so each one writes the files it needs.
bool EnterPrivateRootOnce(std::string* why = nullptr);

// Mounts a tmpfs of `bytes` at `dir` (created when missing), inside the private mounts;
// `extra` adds mount options (for example "nr_inodes=2").
bool MountSmallTmpfs(const std::string& dir, long bytes, const std::string& extra = "",
                     std::string* why = nullptr);

} // namespace testsupport

// Skips the current test when the process cannot enter its private root.
#define REQUIRE_PRIVATE_ROOT()                                                                     \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!testsupport::EnterPrivateRootOnce(&why_)) GTEST_SKIP() << why_;                       \
    } while (0)

// Skips the current test when the private mounts are not available.
#define REQUIRE_PRIVATE_MOUNTS()                                                                   \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!testsupport::EnterPrivateMounts(&why_)) GTEST_SKIP() << why_;                         \
    } while (0)
