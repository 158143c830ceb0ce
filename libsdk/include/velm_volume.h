/* velm_volume.h: Volume and file-system queries: volumes, mount points, free space, the root
 * partition's device, the boot-device test. */
#ifndef VELM_VOLUME_H
#define VELM_VOLUME_H

#include "vlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Volume kinds by mount-point prefix (volume_path_parse). */
#define VOLUME_KIND_INTERNAL 1  /* "/volume<N>" */
#define VOLUME_KIND_EXPANSION 2 /* "/volumeX<N>" */
#define VOLUME_KIND_USB 4       /* "/volumeUSB<N>" */
#define VOLUME_KIND_SATA 8      /* "/volumeSATA<N>" (eSATA) */

typedef struct _tag_VOLUME_PATH_INFO_ {
    int number; /* volume number */
    int kind;   /* VOLUME_KIND_* */
} VOLUME_PATH_INFO;

/* Mount filter of fs_path_enum. */
#define FS_ACCESS_RW 0x01 /* keep read-write mounts */
#define FS_ACCESS_RO 0x02 /* keep read-only mounts */
typedef struct _tag_FS_PATH_FILTER_ {
    const char* prefix;  /* mount-point prefix, or NULL */
    unsigned int access; /* FS_ACCESS_* bits; 0 keeps every mount */
} FS_PATH_FILTER;

/* File-system type codes of FS_INFO. */
#define FS_TYPE_OTHER 0 /* 0x25521814 */
#define FS_TYPE_FAT 1
#define FS_TYPE_EXT 2 /* ext2/ext3, NFS, tmpfs */
#define FS_TYPE_EXT4 3
#define FS_TYPE_NTFS 4 /* NTFS, FUSE */
#define FS_TYPE_CIFS 5
#define FS_TYPE_HFSPLUS 6
#define FS_TYPE_ISO9660 7
#define FS_TYPE_UDF 8

typedef struct _tag_FS_INFO_ {
    char path[256];               /* mount point asked for */
    char device[256];             /* mounted device as the mount table names it */
    unsigned long long available; /* block size * available blocks, bytes */
    unsigned long long total;     /* block size * total blocks, bytes */
    int access;                   /* 2: mounted "ro", else 1 */
    int type;                     /* FS_TYPE_* */
} FS_INFO;

int manutil_is_usb_boot(void);                                   /* 1: boots from the boot device */
int disk_sys_device_path_get(char* buffer, int size);            /* "/dev/md0" or "/dev/sda1" */
int volume_path_parse(const char* path, VOLUME_PATH_INFO* info); /* 1 volume, 0 not, -1 args */
int fs_path_enum(const FS_PATH_FILTER* filter, PSZLIST* list);   /* append mount points; 0/-1 */
unsigned long long fs_get_fs_avail_size(const char* path);       /* free bytes, or 0 */
int fs_info_get(const char* mountPoint, FS_INFO** info);         /* 0/1 records, or -1 */
void fs_info_free(FS_INFO* info);                                /* free fs_info_get's record */

/* Type code of a mount: 3 for the mount-table type "ext4", else by the statfs magic;
 * -1 when the file system is of no listed type. */
int fs_type_code(const char* mountType, unsigned long magic);

#ifdef __cplusplus
}
#endif
#endif
