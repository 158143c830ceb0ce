/* Process execution: programs and shell commands as child processes, pid files, /proc queries. */
#ifndef VLIBC_PROC_H
#define VLIBC_PROC_H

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
