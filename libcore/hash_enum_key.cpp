// hash_enum_key.cpp: lists the keys of a hash in slot order (the order files are written
// in), appending copies to a string list, or only counts them.
#include "vlibc_hash.h"
#include "helpers/errors.h"

extern "C" int VLIBCSzHashEnumKey(PSZHASH hash, PSZLIST* list)
{
    if (!hash) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (hash->count == 0) return 0;
    int keys = 0;
    for (int i = 0; i < hash->slots; ++i) {
        const char* key = hash->table[i].key;
        if (!key) continue;
        if (list && VLIBCSzListPush(list, key) < 0) return -1;
        ++keys;
    }
    return keys;
}
