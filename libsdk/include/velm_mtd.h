/* velm_mtd.h: raw flash (MTD) access: geometry, erase, lock/unlock, the RedBoot FIS
 * directory and the appliance MTD driver's two requests (move/resize a partition, rewrite
 * one FIS entry). The record layouts here are what the driver and the boot loader read. */
#ifndef VELM_MTD_H
#define VELM_MTD_H

#include <stdint.h>
#include <mtd/mtd-user.h> /* struct mtd_info_user, MEMGETINFO, MEMERASE, MEMLOCK, MEMUNLOCK */

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FIS_ENTRY_SIZE 256
#define VELM_FIS_NAME_SIZE 16

/* RedBoot FIS image descriptor, 256 bytes, read raw from the "FIS Directory" partition.
 * A record whose first byte is 0xFF (erased flash) ends the directory. */
typedef struct _tag_FIS_ENTRY_ {
    char name[VELM_FIS_NAME_SIZE]; /* NUL-terminated partition name */
    uint32_t flash_base;           /* flash address of the partition */
    uint32_t mem_base;
    uint32_t size; /* partition size in bytes */
    uint32_t entry_point;
    uint32_t data_length;    /* bytes of image data in the partition */
    unsigned char rest[220]; /* padding, descriptor and file checksums */
} FIS_ENTRY;

/* The FIS entry update record passed to VELM_MTD_IOC_FIS_ENTRY (28 bytes). */
typedef struct _tag_FIS_ENTRY_UPDATE_ {
    char name[VELM_FIS_NAME_SIZE]; /* at most 15 characters, the rest zero */
    uint32_t flash_base;
    uint32_t size;
    uint32_t data_length;
} FIS_ENTRY_UPDATE;

/* The partition extent record passed to VELM_MTD_IOC_EXTENT (8 bytes). */
typedef struct _tag_MTD_EXTENT_ {
    uint32_t start; /* flash address, as FIS flash_base */
    uint32_t size;  /* bytes */
} MTD_EXTENT;

/* The appliance MTD driver's requests: _IOW('M', 22, 8 bytes) and _IOW('M', 23, 28 bytes). */
#define VELM_MTD_IOC_EXTENT 0x40084D16u
#define VELM_MTD_IOC_FIS_ENTRY 0x401C4D17u

#ifdef __cplusplus
static_assert(sizeof(FIS_ENTRY) == 256, "FIS descriptor is 256 bytes");
static_assert(sizeof(FIS_ENTRY_UPDATE) == 28, "FIS entry update record is 28 bytes");
static_assert(sizeof(MTD_EXTENT) == 8, "extent record is 8 bytes");
#endif

/* Every function opens the device, does one thing, closes it, and answers 0 (or a count)
 * on success and -1 on failure; failures are logged at LOG_ERR, the error state is not used.
 * Erase, lock and unlock always cover the whole partition {start 0, length size}. */

/* Erases the whole partition in one MEMERASE request. */
int VELMMTDErasePartition(const char* szDevice);
/* Copies the geometry (MEMGETINFO) into pInfo; cbInfo must be at least 32. */
int VELMMTDGetDeviceInfo(const char* szDevice, struct mtd_info_user* pInfo, int cbInfo);
/* Reads the FIS directory on szDevice: the number of entries, with *pcbLength = entries x 256.
 * pEntries absent and cbEntries 0: count only; otherwise copy into pEntries (cbEntries bytes). */
int VELMMTDGetPartitionInfo(const char* szDevice, FIS_ENTRY* pEntries, int cbEntries,
                            int* pcbLength);
/* Rewrites the FIS directory entry of pEntry->name through the driver (FIS device). */
int VELMMTDModifyFISEntry(const char* szFisDevice, const FIS_ENTRY_UPDATE* pEntry);
/* Moves and resizes the partition on szDevice to {start, size} through the driver. */
int VELMMTDModifyPartitionSize(const char* szDevice, uint32_t start, uint32_t size);
/* lock == 1: MEMLOCK over the whole partition; any other value: MEMUNLOCK. */
int VELMMTDILock(const char* szDevice, int lock);
/* VELMMTDILock(szDevice, 0). */
int VELMMTDUnlock(const char* szDevice);

#ifdef __cplusplus
}
#endif
#endif
