/* Line-oriented file edits, file utilities and string functions.
 *
 * The line edits find a line by a pattern and read, replace, delete or insert a line; their
 * rewrites go through the same atomic replacement as the key/value writers, so readers see
 * the old file or the new one. A line whose first character is '#' or ';' never matches. */
#ifndef VLIBC_FILE_H
#define VLIBC_FILE_H

#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include "vlibc_list.h"
#include "vlibc_hash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Line matching flags (never negative), shared by every function here that takes a pattern. */
#define VLIBC_LINE_LAST 0x1       /* the last matching line instead of the first */
#define VLIBC_LINE_BEGIN 0x2      /* the line begins with the pattern */
#define VLIBC_LINE_END 0x4        /* the line, without its newline, ends with the pattern */
#define VLIBC_ENUM_DIR 0x40       /* directory listing: include directories */
#define VLIBC_ENUM_FILE 0x80      /* directory listing: include regular files */
#define VLIBC_LINE_AFTER 0x200    /* insert after the matching line instead of before */
#define VLIBC_LINE_CASELESS 0x400 /* compare Unicode upper-cased line and pattern */

/* Extended status: the standard fields followed by the file's creation time. */
#define VELMST_BASIC 0x1              /* fill the standard fields */
#define VELMST_CREATE_TIME 0x8        /* fill the creation time */
#define VELMST_IS_CASELESS 0x10000000 /* case-insensitive path lookup */

typedef struct _tag_VELMSTAT_ {
    struct stat st;                /* the standard status fields */
    struct timespec st_createtime; /* creation time (seconds, nanoseconds) */
} VELMSTAT, *PVELMSTAT;

/* File times (VLIBCFileUTime). */
#define VELMUTIME_ACCESS_MODIFY 0x1 /* set access and modification times from times[0], [1] */
#define VELMUTIME_CREATE 0x2        /* set the creation time from times[2] */
#define VELMUTIME_NOFOLLOW 0x1000   /* change a final symbolic link itself */
#define VELMUTIME_LOG 0x2000        /* also log a failure */

/* Line operations. */
int VLIBCFileLineMatch(const char* line, const char* pattern, int flags); /* 1 match, else 0 */
int VLIBCFileGetLine(const char* file, const char* pattern, char* buffer, int bufferSize,
                     int flags); /* matching line's length plus one */
int VLIBCFileSetLine(const char* file, const char* pattern, const char* newLine,
                     int flags); /* replace (or delete with NULL); 1 */
int VLIBCFileAddLine(const char* file, const char* pattern, const char* newLine,
                     int flags);                         /* insert before/after a match; 1 */
int VLIBCFileReadLines(const char* file, PSZLIST* list); /* append lines (<= 1023 chars); 0 */
int VLIBCFileGetPair(const char* file, PSZHASH* hash);   /* load key=value lines; count */

/* File utilities. */
int VLIBCFileEnumDir(const char* dir, const char* pattern, PSZLIST* list,
                     int flags);               /* append entry names; list count */
int VLIBCFileCheckDir(const char* path);       /* 1 when an absolute path is a dir */
int VLIBCFileIsRegular(const char* path);      /* 1 when a regular file (links followed) */
int VLIBCFileTouch(const char* path);          /* make sure a regular file exists; 0 */
FILE* VLIBCFileTempfileOpen(char* szTemplate); /* unique file from "...XXXXXX", 0600 */
int VLIBCFileStat(const char* path, int flags, PVELMSTAT st);
int VLIBCFileStatCaseless(const char* path, int flags, PVELMSTAT st);
int VLIBCFileFStat(int fd, int flags, PVELMSTAT st);
int VLIBCFileLStat(const char* path, int flags, PVELMSTAT st);
int VLIBCFileLStatCaseless(const char* path, int flags, PVELMSTAT st);
int VLIBCFileCreateTimeGet(const char* path, int caseless, struct timespec* createTime);
int VLIBCFileUTime(const char* path, int flags, const struct timespec times[3]);

/* String functions. */
int VLIBCStrTrimSpace(char* str, char* dest); /* trim, unquote one pair; new length */
char* VLIBCStrSepNonEmpty(char** cursor, const char* delims); /* strsep without empty tokens */
int VLIBCStrTok(const char* str, const char* delims, PSZLIST* list); /* non-empty tokens */
int VLIBCStrSep(const char* str, const char* delims, PSZLIST* list); /* all tokens */
int VLIBCStrSepPair(const char* str, PSZLIST* list);                 /* append key and value; 0 */
char* VLIBCStrGet(const char* format, ...) /* new formatted string, VLIBCStrFree */
    __attribute__((format(printf, 1, 2)));
void VLIBCStrFree(char* str);                               /* free a string of VLIBCStrGet */
int VLIBCStrCat(char** buffer, int* size, const char* str); /* append to a growable buffer */
int VLIBCStrReplace(char* str, const char* find, const char* replacement, char* dest,
                    int size);                          /* first occurrence; 1 replaced, 0 not */
int VLIBCStrCaseLower(char* str, char* dest, int size); /* C-locale lower case; length */
int VLIBCStrDecodeColon(const char* str, char* dest, int size);      /* ";," -> ":", ";;" -> ";" */
int VLIBCUnicodeUTF8StrUpper(const char* str, char* dest, int size); /* Unicode upper case */

#ifdef __cplusplus
}
#endif
#endif
