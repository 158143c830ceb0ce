// hash_remove_key.cpp: deletes an entry. The slot becomes deleted (key null, value kept)
// so that probe chains through it stay intact; its bytes stay dead until a rebuild.
#include "vlibc_hash.h"
#include "internal/hash_internal.h"

extern "C" const char* VLIBCSzHashRemoveKey(PSZHASH hash, const char* key)
{
    if (!hash || !key) return nullptr;
    const int slot = vlibc::internal::HashLookup(hash, key);
    if (slot < 0) return nullptr;
    hash->table[slot].key = nullptr;
    --hash->count;
    return hash->table[slot].value;
}
