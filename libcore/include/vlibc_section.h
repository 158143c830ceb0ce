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

/* Load the entries of a section into the hash: entries in the hash afterwards, or -1. */
int VLIBCFileGetSection(const char* file, const char* section, PSZHASH* hash);
/* Append the name of every section to the list: items in the list afterwards, or -1. */
int VLIBCFileEnumSection(const char* file, PSZLIST* list);
/* Copy one value of a section into the buffer (cut to bufferSize - 1): 0, or -1. */
int VLIBCFileGetSectionValue(const char* file, const char* section, const char* key, char* buffer,
                             int bufferSize);
/* Append a new section: 1 added, 0 when it exists, -1 on failure. */
int VLIBCFileAddSection(const char* file, const char* section, PSZHASH hash, const char* format);
/* Replace a section's entries (and rename it when newName is given): 1, 0 (0x2000) or -1. */
int VLIBCFileSetSection(const char* file, const char* section, const char* newName, PSZHASH hash,
                        const char* format);
/* Remove a section (its comment lines stay): 1, 0 (0x2000) or -1. */
int VLIBCFileRemoveSection(const char* file, const char* section);
/* Set one key of an existing section: 0, or -1. */
int VLIBCFileSetSectionValue(const char* file, const char* section, const char* key,
                             const char* value, const char* format);
/* The rewrite shared by set and remove; mode bit 0 set replaces, clear removes. */
#define VLIBC_SECTION_REMOVE 0
#define VLIBC_SECTION_REPLACE 1
int VLIBCFileModifySection(const char* file, const char* section, const char* newName, PSZHASH hash,
                           int mode, const char* format);
/* 1 when the line (of `length` bytes) is the header of `section`, 0 when not, -1 (0x0D00). */
int VLIBCFileMatchSection(const char* line, int length, const char* section);

#ifdef __cplusplus
}
#endif
#endif
