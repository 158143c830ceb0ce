/* Key/value configuration files, their lock files under /tmp/lock/ and the appliance settings
 * readers. */
#ifndef VLIBC_KV_H
#define VLIBC_KV_H

#include <stdio.h>
#include <sys/types.h>
#include "vlibc_list.h"
#include "vlibc_hash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Line format of writers: two "%s" (key, value) ending in "\n"; NULL means "%s=%s\n". */

/* Value of a key (first match, or last with flags bit 0): length plus one, 0 (0x2000) when
 * absent, -1 on failure (0x0100 when it does not fit; a NULL buffer with size 0 asks the size). */
int VLIBCFileGetKeyValue(const char* file, const char* key, char* buffer, int bufferSize,
                         int flags);
/* Set one key (first matching line replaced, later ones dropped, else appended): 1 or -1. */
int VLIBCFileSetKeyValue(const char* file, const char* key, const char* value, const char* format);
/* Delete every line of the key: lines deleted, 0 (0x2000) when none, -1 on failure. */
int VLIBCFileRemoveKey(const char* file, const char* key);
/* 1 when the key's value equals `expected` ignoring case, 0 when not, `ifAbsent` when absent. */
int VLIBCFileCheckKeyValue(const char* file, const char* key, const char* expected, int ifAbsent);
/* Load all keys (wanted NULL or empty) or the wanted ones into the hash: entries afterwards. */
int VLIBCFileGetKeys(const char* file, PSZLIST wanted, PSZHASH* hash, const char* delimiters);
/* Set the keys of `hash` and delete those of `removal` in one rewrite, consuming both:
 * keys written plus lines removed, or -1. */
int VLIBCFileSetKeys(const char* file, PSZHASH hash, PSZHASH removal, const char* format);

/* Lock files under "/tmp/lock/": OR the bits of the locks with the operation in the low four
 * bits (1 shared, 2 exclusive, 4 non-blocking, 8 release). */
#define VLIBC_LOCK_SH 0x1
#define VLIBC_LOCK_EX 0x2
#define VLIBC_LOCK_NB 0x4
#define VLIBC_LOCK_UN 0x8
#define VLIBC_LOCK_PW 0x10
#define VLIBC_LOCK_GR 0x20
#define VLIBC_LOCK_SMB 0x40
#define VLIBC_LOCK_RC 0x80
#define VLIBC_LOCK_HOST 0x100
#define VLIBC_LOCK_EXPORTS 0x200
#define VLIBC_LOCK_NW 0x400
#define VLIBC_LOCK_VELMINFO 0x800
#define VLIBC_LOCK_APPLE 0x1000
#define VLIBC_LOCK_SNMP 0x2000
#define VLIBC_LOCK_WIN 0x4000
#define VLIBC_LOCK_TAPEBKP 0x8000
#define VLIBC_LOCK_CONNECT 0x10000
#define VLIBC_LOCK_USBIDMAP 0x20000
#define VLIBC_LOCK_DUSERUID 0x40000
#define VLIBC_LOCK_DUSERGID 0x80000
#define VLIBC_LOCK_FSTAB 0x100000
#define VLIBC_LOCK_HOTSWAP 0x200000
#define VLIBC_LOCK_SPACE 0x400000
#define VLIBC_LOCK_TTYS1 0x800000
#define VLIBC_LOCK_SRVMGR 0x1000000
#define VLIBC_LOCK_VELMMOUNT 0x2000000
#define VLIBC_LOCK_LUNBKPTASK 0x4000000
#define VLIBC_LOCK_LUNBKP_ENV 0x8000000
#define VLIBC_LOCK_PKG 0x10000000
#define VLIBC_LOCK_FTP_CURRLOG 0x20000000
#define VLIBC_LOCK_SSHD_REFERNCE 0x40000000
#define VLIBC_LOCK_SFTP_CURRLOG ((int)0x80000000u)

/* Hold every selected lock (waiting up to `timeout` seconds): 0, or -1 with 0x0400. */
int VLIBCFileLock(int flags, int timeout);
/* Release the selected locks (nesting counts respected): 0 or -1. */
int VLIBCFileUnlock(int flags);
/* Create "/tmp/lock/" and every lock file that is missing: 0 or -1. */
int VLIBCFileLockCheckDir(void);

/* Set one key of "/etc/velminfo.conf" under lock_velminfo, value in double quotes: 0 or -1. */
int VLIBCINFOSetKeyValue(const char* key, const char* value);
/* Publish a key of "/etc/velminfo.conf" as the one-value file "/tmp/<key>": 0 or -1. */
int VLIBCINFOCopyKeyValToTmp(const char* key);
/* Read the first line of "/tmp/<name>" into the buffer: 0, or -1. */
int VLIBCINFOGetKeyValFromTmp(const char* name, char* buffer, int bufferSize);

/* Appliance defaults of "/etc.defaults/velminfo.conf". */
int VLIBCConfMaxDisksGet(void);             /* maxdisks, or 0 */
int VLIBCConfDefaultIsYes(const char* key); /* 1 when the value is "yes" ignoring case */
int VLIBCConfSupportRaid(void);             /* supportraid is yes: 1, else 0 (cached) */
int VLIBCConfSupportRaidGroup(void);        /* supportraidgroup is yes: 1, else 0 (cached) */

#ifdef __cplusplus
}
#endif
#endif
