/* velm_share.h: shared folders, kept in the share database, and their recycle bins.
 *
 * The share database "/usr/velm/etc/share.db" is a hash database file of the core library's
 * record store: one record per share under the share's name upper-cased (share names are
 * compared without regard to case), holding a string list in its database form
 * (VLIBCListDBSet). The list's items are "key=value" texts:
 *     name=<share name as created>   path=<absolute path of the folder>
 *     comment=<free text>            recyclebin=yes|no
 * Items of other keys are kept as they are when a share is changed. A missing database is
 * an appliance without shares.
 *
 * Results follow the library's rule: 1 (or a count) on success, 0 with 0x2000 when the share
 * does not exist, -1 on failure with the reason in the error state. */
#ifndef VELM_SHARE_H
#define VELM_SHARE_H

#include "vlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SHARE_DB "/usr/velm/etc/share.db"
#define VELM_SHARE_NAME_MAX 64  /* buffer size of a share name, terminator included */
#define VELM_SHARE_PATH_MAX 256 /* buffer size of a share path */
#define VELM_SHARE_COMMENT_MAX 256

typedef struct _tag_VELMSHARE_ {
    char name[VELM_SHARE_NAME_MAX];       /* not empty; no "/", "\\", "=" nor control chars */
    char path[VELM_SHARE_PATH_MAX];       /* absolute; normally on a volume ("/volume1/docs") */
    char comment[VELM_SHARE_COMMENT_MAX]; /* may be empty */
    int recycleBin;                       /* 1: the share's recycle bin is enabled */
} VELMSHARE, *PVELMSHARE;

/* Appends the names of all shares, sorted by byte value: the number of names appended (0
 * without shares), or -1. */
int VELMShareEnum(PSZLIST* list);
/* Fills `share` with the share of that name (any case): 1, 0 (0x2000) when there is none,
 * -1 on failure (0x0D00 bad arguments, or the database's code). */
int VELMShareGet(const char* name, PVELMSHARE share);
/* Copies the share's path into `buffer`: its length plus one, 0 (0x2000) when there is no
 * such share, -1 (0x0100 when it does not fit). */
int VELMSharePathGet(const char* name, char* buffer, int bufferSize);
/* Creates the share, or replaces the one of the same name (any case): 1 or -1 (0x0D00 for a
 * bad name or a path that is not absolute). */
int VELMShareSet(const VELMSHARE* share);
/* Deletes the share: 1, 0 (0x2000) when there is none, -1. */
int VELMShareRemove(const char* name);
/* Switches the share's recycle bin on (enable non-zero) or off: 1, 0 (0x2000) when there is
 * no such share, -1. */
int VELMShareRecycleBinSet(const char* name, int enable);

/* The volume at the start of an absolute path ("/volume1/docs/2013" -> "/volume1",
 * "/volumeUSB2/x" -> "/volumeUSB2"): its length plus one, 0 (0x2000) when the path does not
 * begin with a volume, -1 (0x0D00 bad arguments, 0x0100 when it does not fit). */
int VELMShareVolumePathGet(const char* path, char* buffer, int bufferSize);

/* The per-share recycle bins that replaced the appliance-wide switch: when
 * cifs_recycle_bin_enabled in "/etc/velminfo.conf" is "yes", enables the recycle bin of the
 * share "home" (skipped when the appliance has no such share) and of every share, stopping
 * at the first failure with the key left in place; then (or when the key is not "yes")
 * removes the key. 0 or -1. */
int VELMRecycleBinUpgrade(void);

#ifdef __cplusplus
}
#endif
#endif
