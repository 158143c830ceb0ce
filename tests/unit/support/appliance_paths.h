// appliance_paths.h: the fixed paths of the crontab and the task scheduler ("/etc/crontab",
// "/usr/velm/etc/", "/tmp/", "/var/run/crond.pid", "/tmp/lock/") made a process's own, for
// unit tests and benchmarks. The calling process (root) moves into a mount namespace of its
// own with a fresh tmpfs on /tmp and on /run, and overlays on /etc and /usr whose changes stay
// in that tmpfs: nothing of the machine is written. Call it in a process of its own (a forked
// child, or a benchmark program), once.
#pragma once

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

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

} // namespace testsupport
