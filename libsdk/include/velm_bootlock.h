/* velm_bootlock.h: The boot device: mount at /tmp/bootmnt under the system-wide boot lock (a System
 * V semaphore). */
#ifndef VELM_BOOTLOCK_H
#define VELM_BOOTLOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Key of the boot lock's semaphore set (one semaphore, initial value 1). Every program of the
 * appliance that mounts the boot device takes it; operations use SEM_UNDO. */
#define VELM_BOOT_SEM_KEY 0x09335808
/* The boot device and its mount point. */
#define VELM_BOOT_DEVICE "/dev/velmboot2"
#define VELM_BOOT_MOUNT_POINT "/tmp/bootmnt"
/* The kernel's count of boot-device users during an installation. */
#define VELM_INSTALL_FLAG_PATH "/proc/sys/kernel/velm_install_flag"

/* Get (create on first use) the boot lock's semaphore set: 1 with the id in *semid, else 0. */
int VELMBootSemGet(int* semid);
/* Raise the boot lock by one (give it back): 1 / 0. */
int VELMBootSemSignal(void);
/* Give up this process's use of the boot device (install-flag count) and signal the lock. */
int VELMBootLockRelease(void);
/* mount = 1: take the lock, mount the device (NULL: /dev/velmboot2) at /tmp/bootmnt as ext2,
 * else vfat. mount = 0: unmount and release. 0 / -1. */
int VELMBootDeviceMount(const char* device, int mount);
/* Mount /dev/velmboot2 under the boot lock ("unlock the boot partition"): 0 / -1. */
int VELMBootPartitionUnlock(void);
/* Unmount it and release the boot lock ("lock the boot partition"): 0 / -1. */
int VELMBootPartitionLock(void);

#ifdef __cplusplus
}
#endif
#endif
