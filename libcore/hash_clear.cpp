// hash_clear.cpp: empties a hash but keeps its table size. Used slots become deleted ones
// (not empty), as the stored probe chains expect, until the next rebuild drops them.
#include "vlibc_hash.h"

extern "C" void VLIBCSzHashClear(PSZHASH hash)
{
    if (!hash) return;
    char* area = reinterpret_cast<char*>(hash->table + hash->slots);
    for (int i = 0; i < hash->slots; ++i) {
        SZHASH_SLOT& slot = hash->table[i];
        if (!slot.key) continue;
        slot.key = nullptr; // deleted: the value pointer stays non-null
    }
    hash->count = 0;
    hash->free = hash->total;
    hash->next = area;
}
