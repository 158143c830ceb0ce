/* velm_volume.h: Volume and file-system queries: volumes, mount points, free space, the root partition's device, the boot-device test. */
#ifndef VELM_VOLUME_H
#define VELM_VOLUME_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
#endif
