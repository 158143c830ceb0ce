/* String hash: one self-contained heap block with an open-addressing slot table and the
 * key and value characters. Its slot order is the order of lines written from it. */
#ifndef VLIBC_HASH_H
#define VLIBC_HASH_H

#include <stdio.h>
#include "vlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _tag_SZHASH_SLOT_ {
    char* key; /* NULL: empty (value NULL) or deleted (value not NULL) */
    char* value;
} SZHASH_SLOT;

typedef struct _tag_SZHASH_ {
    int total;            /* size of the string area in bytes */
    int free;             /* bytes of the string area not yet used */
    int slots;            /* number of slots */
    int count;            /* number of live entries */
    char* next;           /* first free byte of the string area */
    SZHASH_SLOT table[1]; /* slots entries, followed by the string area */
} SZHASH, *PSZHASH;

PSZHASH VLIBCSzHashAlloc(int size);  /* 31 slots, max(size,512) string bytes */
void VLIBCSzHashFree(PSZHASH hash);  /* free the block; NULL ignored */
void VLIBCSzHashClear(PSZHASH hash); /* remove all entries, keep the slots */
const char* VLIBCSzHashGetValue(PSZHASH hash, const char* key);             /* value or NULL */
int VLIBCSzHashSetValue(PSZHASH* hash, const char* key, const char* value); /* slot or -1 */
const char* VLIBCSzHashRemoveKey(PSZHASH hash, const char* key);            /* old value or NULL */
int VLIBCSzHashEnumKey(PSZHASH hash, PSZLIST* list); /* append keys in slot order, count */
int VLIBCSzHashToFile(FILE* fp, const char* section, PSZHASH hash, const char* format);
int VLIBCFileCheckFormat(const char* format); /* 1 when a line format is valid */

#ifdef __cplusplus
}
#endif
#endif
