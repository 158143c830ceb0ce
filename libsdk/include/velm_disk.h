/* velm_disk.h: which disk a disk name ("sda", "/dev/sdb") stands for.
 *
 * The rule follows the model's factory defaults "/etc.defaults/velminfo.conf":
 *   - a name listed in `esata_disks` (names separated by ",") is an eSATA disk;
 *   - "sd" followed by lower-case letters is the disk of that index ("sda" 0, "sdz" 25,
 *     "sdaa" 26, ...): the first `maxdisks` indexes are the internal disks, numbered from 1;
 *   - the indexes after them belong, in order, to the expansion units of `expansion_units`
 *     ("NAME:COUNT" items separated by ","), each unit taking COUNT disks numbered from 1;
 *   - any other name is of another kind (USB, an index beyond every unit, ...). */
#ifndef VELM_DISK_H
#define VELM_DISK_H

#ifdef __cplusplus
extern "C" {
#endif

#define DISK_KIND_OTHER 0
#define DISK_KIND_INTERNAL 1
#define DISK_KIND_EXPANSION 2
#define DISK_KIND_ESATA 3

typedef struct _tag_DISK_PATH_INFO_ {
    int kind;      /* DISK_KIND_* */
    int number;    /* internal or expansion-unit disk number from 1; 0 for the other kinds */
    char unit[64]; /* the expansion unit's name; empty for the other kinds */
} DISK_PATH_INFO;

/* Classifies `disk` (with or without "/dev/"): 1, or -1 (0x0D00) for bad arguments. */
int disk_path_parse(const char* disk, DISK_PATH_INFO* info);

#ifdef __cplusplus
}
#endif
#endif
