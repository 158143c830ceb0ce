/* String list: one self-contained heap block holding the item table and the strings
 * (packed from the end of the block downwards). Functions that may grow the block take
 * the caller's handle and replace it when the block moves. */
#ifndef VLIBC_LIST_H
#define VLIBC_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

#define VLIBC_SZLIST_SORT_NONE 0
#define VLIBC_SZLIST_SORT_BYTES 1      /* kept sorted by strcmp */
#define VLIBC_SZLIST_SORT_CASELESS 16  /* kept sorted by case-insensitive Unicode comparison */
#define VLIBC_SZLIST_NEW_RESULT 0x1000 /* union/intersection into a new list */

typedef struct _tag_SZLIST_ {
    int total;       /* size of the whole block in bytes, at least 512 */
    int count;       /* number of items */
    int free;        /* bytes still available */
    int sortMode;    /* 0, 1 or 16 */
    char* lowMark;   /* lowest byte in use by the packed strings */
    char* emptyItem; /* the block's last byte (a NUL); placeholder slots point here */
    char* items[1];  /* count pointers into the block */
} SZLIST, *PSZLIST;

PSZLIST VLIBCSzListAlloc(int size);                  /* new empty list of max(size,512) */
void VLIBCSzListFree(PSZLIST list);                  /* free the block; NULL ignored */
void VLIBCSzListClear(PSZLIST list);                 /* empty it, keep the sort mode */
const char* VLIBCSzListGet(PSZLIST list, int index); /* item index, or NULL (0x0D00) */
int VLIBCSzListInsert(PSZLIST* list, int index, const char* str); /* insert a copy */
int VLIBCSzListPush(PSZLIST* list, const char* str);              /* insert at position count */
int VLIBCSzListInsertHead(PSZLIST* list, const char* str);        /* insert at position 0 */
const char* VLIBCSzListRemove(PSZLIST list, int index);        /* remove, return the old string */
const char* VLIBCSzListRemoveHead(PSZLIST list);               /* remove the first item */
const char* VLIBCSzListRemoveTail(PSZLIST list);               /* remove the last item */
int VLIBCSzListSet(PSZLIST* list, int index, const char* str); /* replace an item */
int VLIBCSzListFind(PSZLIST list, const char* str);     /* position of an equal item, or -1 */
int VLIBCSzListCaseFind(PSZLIST list, const char* str); /* same, case-insensitive */
int VLIBCSzListSort(PSZLIST list, int mode);            /* set the sort mode, sorting first */
int VLIBCSzListJoin(PSZLIST list, const char* sep, char** buffer, int* size); /* join items */
PSZLIST VLIBCSzListOr(PSZLIST* list, PSZLIST other, int flags);               /* union */
PSZLIST VLIBCSzListAnd(PSZLIST list, PSZLIST other, int flags);               /* intersection */

/* Database form: a copy of the block with offsets from its start in place of the low mark,
 * the empty item and the item pointers, stored under an upper-cased key in a hash
 * database file. */
void* VLIBCListDBPack(PSZLIST list, int* size);          /* malloc'd record, size bytes */
PSZLIST VLIBCListDBUnpack(const void* record, int size); /* a fresh list, or NULL */
int VLIBCListDBSet(const char* dbFile, const char* key, PSZLIST list); /* store under KEY */
int VLIBCListDBSetHashPrefixed(const char* dbFile, const char* key, PSZLIST list); /* "#KEY" */
PSZLIST VLIBCListDBGet(const char* dbFile, const char* key); /* read KEY back, or NULL */

#ifdef __cplusplus
}
#endif
#endif
