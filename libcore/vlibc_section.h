/* Sectioned configuration files: bracketed section headers and their key/value entries. */
#ifndef VLIBC_SECTION_H
#define VLIBC_SECTION_H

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
