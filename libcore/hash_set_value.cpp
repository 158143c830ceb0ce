// hash_set_value.cpp: stores or replaces a key's value. Making room may rebuild the hash
// into a new block (the caller's handle is updated); a rebuild that fails for lack of
// memory leaves the old hash valid and unchanged.
#include <cstring>

#include "vlibc_hash.h"
#include "helpers/errors.h"
#include "internal/hash_internal.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCSzHashSetValue(PSZHASH* handle, const char* key, const char* value)
{
    if (!handle || !*handle || !key || !value) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    PSZHASH hash = *handle;
    int slot = HashFindSlot(hash, key);
    const size_t valueLen = strlen(value);
    // A replaced block is freed only after the copies: key or value may point into it
    // (a value copied from another key of the same hash).
    PSZHASH retired = nullptr;

    if (slot >= 0 && hash->table[slot].key) {
        char* stored = hash->table[slot].value;
        if (valueLen <= strlen(stored)) {
            memmove(stored, value, valueLen + 1);
            return slot;
        }
        if (!HashMakeRoom(&hash, static_cast<int>(valueLen + 1), &retired)) return -1;
        vlibc::UniqueHash oldBlock(retired);
        if (retired) slot = HashFindSlot(hash, key);
        hash->table[slot].value = HashAppend(hash, value);
        *handle = hash;
        return slot;
    }

    if (!HashMakeRoom(&hash, static_cast<int>(strlen(key) + valueLen + 2), &retired)) return -1;
    vlibc::UniqueHash oldBlock(retired);
    if (retired) slot = HashFindSlot(hash, key);
    *handle = hash;
    // With a quarter of the slots kept free there is always a null-key slot; the search
    // could only fail if every slot but a deleted home slot were live.
    if (slot < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    hash->table[slot].key = HashAppend(hash, key);
    hash->table[slot].value = HashAppend(hash, value);
    ++hash->count;
    return slot;
}
