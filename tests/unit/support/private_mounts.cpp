// private_mounts.cpp: the private mount namespace of a test process (see private_mounts.h).
#include "private_mounts.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Builds the reason from the step name and strerror(errno), so it must be called straight after
// the failing call, before errno changes. A null why just returns false.
bool Fail(std::string* why, const std::string& what)
{
    if (why) *why = what + ": " + std::strerror(errno);
    return false;
}

bool MountPrivate(std::string* why)
{
    // Order matters here. The namespace must exist first, and / must be made recursively private
    // before any mount, or the later mounts would propagate back to the machine's namespace.
    if (unshare(CLONE_NEWNS) != 0) return Fail(why, "unshare(CLONE_NEWNS)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Fail(why, "make / private");
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return Fail(why, "tmpfs on /tmp");
    // /etc keeps the machine's files for reading; whatever a test writes stays in /tmp.
    mkdir("/tmp/.private-etc", 0700);
    mkdir("/tmp/.private-etc/upper", 0755);
    mkdir("/tmp/.private-etc/work", 0700);
    // If the overlay mount fails, an empty tmpfs is mounted on /etc instead. /etc is then still
    // private, but without the machine's files to read.
    if (mount("overlay", "/etc", "overlay", 0,
              "lowerdir=/etc,upperdir=/tmp/.private-etc/upper,workdir=/tmp/.private-etc/work") !=
            0 &&
        mount("tmpfs", "/etc", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return Fail(why, "overlay or tmpfs on /etc");
    return true;
}

} // namespace

bool EnterPrivateMounts(std::string* why)
{
    static std::string reason;
    // A function-local static runs MountPrivate only once per process. Later calls get the same
    // result and the stored reason.
    static const bool entered = MountPrivate(&reason);
    if (!entered && why) *why = "private mounts unavailable: " + reason;
    return entered;
}

bool EnterPrivateRoot(std::string* why)
{
    if (!EnterPrivateMounts(why)) return false;
    const char* dirs[] = {"/tmp/.private-root", "/tmp/.private-root/upper",
                          "/tmp/.private-root/work", "/tmp/.private-root/root"};
    for (const char* dir : dirs)
        mkdir(dir, 0755);
    // The upper and work directories live in the private /tmp tmpfs, so anything written inside
    // the new root stays there.
    if (mount("overlay", "/tmp/.private-root/root", "overlay", 0,
              "lowerdir=/,upperdir=/tmp/.private-root/upper,workdir=/tmp/.private-root/work") != 0)
        return Fail(why, "overlay of /");
    // The machine's /proc and /dev are separate mounts that an overlay of / does not show.
    mount("/proc", "/tmp/.private-root/root/proc", nullptr, MS_BIND | MS_REC, nullptr);
    mount("/dev", "/tmp/.private-root/root/dev", nullptr, MS_BIND | MS_REC, nullptr);
    // The chdir after the chroot moves the working directory into the new root, so relative paths
    // resolve inside it.
    if (chroot("/tmp/.private-root/root") != 0 || chdir("/") != 0) return Fail(why, "chroot");
    return true;
}

bool EnterPrivateRootOnce(std::string* why)
{
    static std::string reason;
    // The cached result means a second call neither mounts another overlay nor chroots again from
    // inside the current root.
    static const bool entered = EnterPrivateRoot(&reason);
    if (!entered && why) *why = reason;
    return entered;
}

bool MountSmallTmpfs(const std::string& dir, long bytes, const std::string& extra, std::string* why)
{
    if (!EnterPrivateMounts(why)) return false;
    mkdir(dir.c_str(), 0755);
    // With bytes 65536 and no extra options the string is "size=65536,mode=0755". Extra options
    // such as "nr_inodes=2" are appended after a comma.
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (!extra.empty()) options += "," + extra;
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return Fail(why, "tmpfs on " + dir);
    return true;
}

} // namespace testsupport
