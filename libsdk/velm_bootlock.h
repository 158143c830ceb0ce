/* velm_bootlock.h: The boot device: mount at /tmp/bootmnt under the system-wide boot lock (a System V semaphore). */
#ifndef VELM_BOOTLOCK_H
#define VELM_BOOTLOCK_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
#endif
