/* Key/value configuration files, their lock files under /tmp/lock/ and the appliance settings readers. */
#ifndef VLIBC_KV_H
#define VLIBC_KV_H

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
