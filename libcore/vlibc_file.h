/* Line-oriented file edits, file utilities and string functions. */
#ifndef VLIBC_FILE_H
#define VLIBC_FILE_H

#include <stdio.h>
#include <sys/types.h>
#include "vlibc_list.h"
#include "vlibc_hash.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
#endif
