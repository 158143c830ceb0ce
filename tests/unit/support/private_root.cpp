// private_root.cpp: entering a private root (see private_root.h).
#include "private_root.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

namespace {

// Set in the process that entered a root; a forked child inherits it.
bool g_inside = false;

bool Fail(std::string* why, const std::string& what)
{
    if (why) *why = what + ": " + std::strerror(errno);
    return false;
}

// The scratch tmpfs that holds the overlay's changes and its mount point. It is mounted on
// /tmp of the new namespace, which hides the machine's /tmp there only; after the chroot it
// is out of sight and lives as long as the namespace.
constexpr const char* kScratch = "/tmp";
constexpr const char* kRoot = "/tmp/root";

} // namespace

bool EnterPrivateRoot(std::string* why)
{
    // A UTS namespace too: steps that set the host name must never rename the machine.
    if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) return Fail(why, "unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Fail(why, "make / private");
    // Held open, in this namespace, before anything is mounted over them; bound into the root
    // at the end.
    std::vector<std::pair<std::string, int>> trees;
    for (const std::string& tree : OwnTrees()) {
        int fd = open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) trees.emplace_back(tree, fd);
    }
    struct CloseTrees {
        std::vector<std::pair<std::string, int>>& trees;
        ~CloseTrees()
        {
            for (auto& tree : trees)
                close(tree.second);
        }
    } closeTrees{trees};

    if (mount("tmpfs", kScratch, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
        return Fail(why, "scratch tmpfs");
    for (const char* dir : {"/tmp/upper", "/tmp/work", kRoot})
        mkdir(dir, 0755);
    // The machine's root for reading; whatever is written lands in the scratch tmpfs. The
    // overlay shows the root file system alone, not the mounts on it.
    if (mount("overlay", kRoot, "overlay", 0, "lowerdir=/,upperdir=/tmp/upper,workdir=/tmp/work") !=
        0)
        return Fail(why, "overlay of /");
    const std::string root = kRoot;
    for (const char* dir : {"/proc", "/dev", "/sys"}) {
        if (mount(dir, (root + dir).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return Fail(why, std::string("bind ") + dir);
    }
    // Fresh /tmp and /run ("/var/run" links to it): nothing a test finds there is the
    // machine's or another test's.
    if (mount("tmpfs", (root + "/tmp").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return Fail(why, "tmpfs on /tmp");
    if (mount("tmpfs", (root + "/run").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return Fail(why, "tmpfs on /run");
    for (const auto& [tree, fd] : trees) {
        std::error_code ignored;
        std::filesystem::create_directories(root + tree, ignored);
        const std::string from = "/proc/self/fd/" + std::to_string(fd);
        if (mount(from.c_str(), (root + tree).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return Fail(why, "bind " + tree);
    }
    if (chroot(kRoot) != 0 || chdir("/") != 0) return Fail(why, "chroot");
    // The appliance's own directories, which every appliance has.
    for (const char* dir : {"/usr/velm", "/usr/velm/etc", "/usr/velm/bin"})
        mkdir(dir, 0755);
    g_inside = true;
    return true;
}

bool EnterPrivateRootOnce(std::string* why)
{
    static std::string reason;
    static const bool entered = EnterPrivateRoot(&reason);
    if (!entered && why) *why = "private root unavailable: " + reason;
    return entered;
}

// Set by the build. They are bound into the root at their own paths, also when they lie under
// /tmp or /run, which the root replaces, or on a mount the overlay does not show: a clone under
// /tmp tests as one anywhere else does.
std::vector<std::string> OwnTrees()
{
    std::vector<std::string> trees;
#ifdef UPDATER_TEST_SOURCE_DIR
    trees.emplace_back(UPDATER_TEST_SOURCE_DIR);
#endif
#ifdef UPDATER_TEST_BINARY_DIR
    trees.emplace_back(UPDATER_TEST_BINARY_DIR);
#endif
    return trees;
}

bool InsidePrivateRoot()
{
    return g_inside;
}

bool MountSmallTmpfs(const std::string& dir, long bytes, const std::string& extra, std::string* why)
{
    if (!g_inside) {
        if (why) *why = "not inside a private root";
        return false;
    }
    mkdir(dir.c_str(), 0755);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (!extra.empty()) options += "," + extra;
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return Fail(why, "tmpfs on " + dir);
    return true;
}

} // namespace testsupport
