/* error_codes.h: the codes of the process's error state (error_state.h), recorded by the
 * base, the core library, the device library and the program alike. C and C++: the core's
 * public header vlibc_err.h includes this table, under the same names, for other programs. */
#ifndef VELM_BASE_ERROR_CODES_H
#define VELM_BASE_ERROR_CODES_H

/* The error codes of the error state. The values are a contract: they are stored in the error
 * state, printed as "0x%04X" in log lines and compared by callers and peer programs, so they
 * never change. Every code has a low byte of zero; the high byte names the condition. Where a
 * function maps errno, it uses ENOENT VLIBC_ERR_NO_SUCH_FILE, EACCES VLIBC_ERR_ACCESS_DENIED,
 * EIO VLIBC_ERR_IO, EINTR VLIBC_ERR_INTERRUPTED, ENOSPC VLIBC_ERR_NO_SPACE and EROFS
 * VLIBC_ERR_READ_ONLY_FS; any other errno gives the function's own generic code. */
#define VLIBC_ERR_BUFFER_TOO_SMALL 0x0100 /* result does not fit the caller's buffer */
#define VLIBC_ERR_OUT_OF_MEMORY 0x0200    /* an allocation failed */
#define VLIBC_ERR_ACCESS_DENIED 0x0300    /* an open failed with EACCES */
#define VLIBC_ERR_LOCK_FAILED 0x0400      /* a lock was not obtained */
#define VLIBC_ERR_UNLOCK_FAILED 0x0500    /* releasing a lock failed */
#define VLIBC_ERR_NO_SUCH_FILE 0x0700     /* an open failed with ENOENT */
#define VLIBC_ERR_OPEN_FAILED 0x0900      /* open or create failed, or a file path is a directory */
#define VLIBC_ERR_READ_FAILED 0x0A00      /* a read or status query failed */
#define VLIBC_ERR_WRITE_FAILED 0x0B00     /* write, flush, fsync, owner/mode or close failed */
#define VLIBC_ERR_LOCK_DIR_FAILED 0x0C00  /* creating the lock directory failed */
#define VLIBC_ERR_INVALID_ARGUMENT 0x0D00 /* null pointer, empty string, bad size or flags */
#define VLIBC_ERR_NOT_FOUND 0x2000        /* key, line, section or record absent (result 0) */
#define VLIBC_ERR_NO_SECTION 0x2200       /* a section is missing or has no entries */
#define VLIBC_ERR_STAT_FAILED 0x2700      /* fstat failed, or stat other than for ENOENT */
#define VLIBC_ERR_RENAME_FAILED 0x2800    /* renaming a finished replacement onto its target */
#define VLIBC_ERR_NO_SPACE 0x2900         /* ENOSPC */
#define VLIBC_ERR_CHILD_FAILED 0x2A00     /* starting or waiting for a child process failed */
#define VLIBC_ERR_TIMED_OUT 0x2E00        /* a child ran past its time limit and was killed */
#define VLIBC_ERR_FORMAT_FAILED 0x3100    /* formatting into an allocated buffer failed */
#define VLIBC_ERR_BAD_FORMAT 0x4000       /* malformed format, or a number with trailing text */
#define VLIBC_ERR_IO 0x6C00               /* EIO */
#define VLIBC_ERR_CONVERSION 0x8000       /* a character-set conversion or case mapping failed */
#define VLIBC_ERR_SYSCALL_FAILED 0x8100   /* a system call failed, no more specific code */
#define VLIBC_ERR_READ_ONLY_FS 0x8400     /* EROFS */
#define VLIBC_ERR_WRONG_TYPE 0xA000       /* a path exists but is not of the expected type */
#define VLIBC_ERR_INTERRUPTED 0xA700      /* a database call was interrupted (EINTR) */
#define VLIBC_ERR_DB_BAD_FILE 0xB100      /* a database file has a bad format (it is removed) */
#define VLIBC_ERR_DB_READ 0xB200          /* record database: read failed */
#define VLIBC_ERR_DB_STORE 0xB300         /* record database: store or flush failed */
#define VLIBC_ERR_DB_DELETE 0xB400        /* record database: delete failed */
#define VLIBC_ERR_DB_CURSOR 0xB500        /* record database: cursor failed */
#define VLIBC_ERR_NOT_PERMITTED 0xD900    /* operation not permitted or not supported */

#endif
