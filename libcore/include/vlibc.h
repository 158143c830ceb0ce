/* vlibc.h: the public C interface of the core library.
 *
 * Every program of the appliance, C or C++, links these functions under these exact
 * signatures. The declarations are grouped by module family in the headers included
 * below; each function lives in its own source module named after it
 * (file_get_key_value.cpp provides VLIBCFileGetKeyValue).
 */
#ifndef VLIBC_H
#define VLIBC_H

#include "vlibc_err.h"     /* error state and the log-file writers */
#include "vlibc_list.h"    /* string list and its database form */
#include "vlibc_hash.h"    /* string hash */
#include "vlibc_kv.h"      /* key/value files, lock files, appliance settings */
#include "vlibc_section.h" /* sectioned files */
#include "vlibc_file.h"    /* line edits, file utilities, string functions */
#include "vlibc_proc.h"    /* process execution */
#include "vlibc_crypt.h"   /* the encrypted form of stored passwords */

#endif
