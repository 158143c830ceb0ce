// boot_lock.cpp: the boot device's mount at /tmp/bootmnt under the boot lock, a System V
// semaphore shared by every program of the appliance that mounts the boot device, and the
// kernel's count of boot-device users ("/proc/sys/kernel/velm_install_flag").
//
// The set is root's (mode 0600): the updater and the appliance's mounters run as root, and a
// set that any local user could take would let anyone hold the boot lock or let it go under
// a mounter's feet. A set found under the key that root did not create is not trusted.
#include "velm_bootlock.h"
#include "velm_volume.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/unique.h"

using velm::base::UniqueFd;

namespace {

constexpr int kSemMode = 0600;

union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

// What this process holds, so that a release gives back only what the mount took: a
// semaphore raised without being taken would let two programs mount at once, and a count
// lowered without being raised would leave the kernel's count off by one.
struct BootLockState {
    bool lockHeld = false;
    bool countRaised = false;
};
BootLockState gState;

bool TrustedOwner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

// One step on semaphore 0 with SEM_UNDO, so that the kernel undoes it if the process dies.
// A wait interrupted by a signal waits again: giving up would mount without the lock.
bool SemStep(int semid, short delta)
{
    struct sembuf op = {0, delta, SEM_UNDO};
    for (;;) {
        if (semop(semid, &op, 1) == 0) return true;
        if (errno != EINTR) break;
    }
    syslog(LOG_ERR, "semop fail semid %d errno %d\n", semid, errno);
    return false;
}

// Write one character to the install-flag file: "1" one user more, "0" one user less. The
// messages name the caller (`func`, `line`), the public function whose step failed.
bool WriteInstallFlag(char value, const char* failure, const char* func, int line)
{
    UniqueFd fd(open(VELM_INSTALL_FLAG_PATH, O_RDWR | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open %s", func, line, VELM_INSTALL_FLAG_PATH);
        return false;
    }
    if (write(fd.get(), &value, 1) != 1) {
        syslog(LOG_ERR, failure, func, line, VELM_INSTALL_FLAG_PATH);
        return false;
    }
    return true;
}

// The mount point lives in the shared /tmp: it must be root's own directory, not a link
// planted there to move the mount onto another directory.
bool MakeMountPoint()
{
    if (mkdir(VELM_BOOT_MOUNT_POINT, 0777) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(VELM_BOOT_MOUNT_POINT, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && TrustedOwner(st.st_uid);
}

// Whether something is mounted at the mount point: it lies on another device than /tmp.
bool MountPointInUse()
{
    struct stat point {
    }, parent{};
    return lstat(VELM_BOOT_MOUNT_POINT, &point) == 0 && S_ISDIR(point.st_mode) &&
           stat(VELM_BOOT_MOUNT_POINT "/..", &parent) == 0 && point.st_dev != parent.st_dev;
}

// With the lock held, a mount at the mount point has no living owner: its holder died (the
// kernel gave the lock back through SEM_UNDO, but nothing took back the mount and the user
// count it raised). Without this every later mount would fail as busy.
void RemoveDeadHoldersMount(const char* func, int line)
{
    if (!MountPointInUse()) return;
    syslog(LOG_ERR, "%s(%d): removing the mount of %s left by a holder that died", func, line,
           VELM_BOOT_MOUNT_POINT);
    umount2(VELM_BOOT_MOUNT_POINT, MNT_DETACH);
    if (manutil_is_usb_boot())
        WriteInstallFlag('0', "%s(%d): failed to dec refcnt on %s", func, line);
}

} // namespace

extern "C" int VELMBootSemGet(int* semid)
{
    if (!semid) return 0;
    int id = semget(VELM_BOOT_SEM_KEY, 1, IPC_CREAT | IPC_EXCL | kSemMode);
    if (id >= 0) {
        semun arg{};
        arg.val = 1;
        if (semctl(id, 0, SETVAL, arg) != 0) {
            // A set left at 0 would block every mounter for good; let the next caller retry.
            semctl(id, 0, IPC_RMID);
            return 0;
        }
        *semid = id;
        return 1;
    }
    if (errno != EEXIST) return 0;
    id = semget(VELM_BOOT_SEM_KEY, 1, kSemMode);
    if (id < 0) return 0;
    struct semid_ds ds {};
    semun arg{};
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) != 0) return 0;
    if (!TrustedOwner(ds.sem_perm.uid) || !TrustedOwner(ds.sem_perm.cuid)) return 0;
    *semid = id;
    return 1;
}

extern "C" int VELMBootSemSignal(void)
{
    int semid = -1;
    if (!VELMBootSemGet(&semid)) {
        syslog(LOG_ERR, "VELMBootSemGet fail\n");
        return 0;
    }
    return SemStep(semid, 1) ? 1 : 0;
}

extern "C" int VELMBootLockRelease(void)
{
    int ok = 1;
    if (gState.countRaised && manutil_is_usb_boot()) {
        if (!WriteInstallFlag('0', "%s(%d): failed to dec refcnt on %s", __func__, __LINE__))
            ok = 0;
    }
    gState.countRaised = false;
    if (gState.lockHeld) {
        gState.lockHeld = false;
        if (!VELMBootSemSignal()) syslog(LOG_ERR, "Signal fail");
    }
    return ok;
}

extern "C" int VELMBootDeviceMount(const char* device, int mount)
{
    char devPath[4096];
    snprintf(devPath, sizeof devPath, "%s", device ? device : VELM_BOOT_DEVICE);

    if (!mount) {
        umount(VELM_BOOT_MOUNT_POINT); // nothing mounted is no failure: the lock goes back anyway
        VELMBootLockRelease();
        return 0;
    }

    // Without the lock the mount still goes on: the boot device must not stay out of reach
    // because the lock could not be had.
    int semid = -1;
    if (!VELMBootSemGet(&semid)) {
        syslog(LOG_ERR, "VELMBootSemGet fail\n");
        syslog(LOG_ERR, "Wait fail");
    } else if (!SemStep(semid, -1)) {
        syslog(LOG_ERR, "Wait fail");
    } else {
        gState.lockHeld = true;
        RemoveDeadHoldersMount(__func__, __LINE__);
        if (manutil_is_usb_boot()) {
            if (WriteInstallFlag('1', "%s(%d): failed to inc refcnt on %s", __func__, __LINE__)) {
                gState.countRaised = true;
            } else {
                gState.lockHeld = false;
                VELMBootSemSignal();
            }
        }
    }

    if (!MakeMountPoint()) {
        syslog(LOG_ERR, "%s(%d): failed to mkdir.", __func__, __LINE__);
        VELMBootLockRelease();
        return -1;
    }

    if (::mount(devPath, VELM_BOOT_MOUNT_POINT, "ext2", MS_SILENT, nullptr) == 0) return 0;
    if (errno != EBUSY && ::mount(devPath, VELM_BOOT_MOUNT_POINT, "vfat", MS_SILENT, nullptr) == 0)
        return 0;
    int err = errno;
    if (err != EBUSY) {
        syslog(LOG_ERR, "%s(%d): failed to mount boot device %s %s (errno:%d)", __FILE_NAME__,
               __LINE__, devPath, VELM_BOOT_MOUNT_POINT, err);
    }
    VELMBootLockRelease();
    return -1;
}

extern "C" int VELMBootPartitionUnlock(void)
{
    return VELMBootDeviceMount(VELM_BOOT_DEVICE, 1);
}

extern "C" int VELMBootPartitionLock(void)
{
    return VELMBootDeviceMount(VELM_BOOT_DEVICE, 0);
}
