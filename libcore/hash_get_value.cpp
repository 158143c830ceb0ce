// hash_get_value.cpp: looks a key up; the value points into the hash's block. A miss is
// not an error here, so the error state is left alone.
#include "vlibc_hash.h"
#include "internal/hash_internal.h"

extern "C" const char* VLIBCSzHashGetValue(PSZHASH hash, const char* key)
{
    if (!hash || !key) return nullptr;
    const int slot = vlibc::internal::HashLookup(hash, key);
    return slot < 0 ? nullptr : hash->table[slot].value;
}
