// hash_internal.cpp: hash function, probing, block allocation and growth of the string
// hash. Growth and rebuild keep the old block valid until the new one is complete, so a
// failed rebuild leaves the caller's hash as it was.
#include "internal/hash_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helpers/errors.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

namespace {

// The string area starts right after the slot table in the same block, so `slots` must already be
// set when this is called.
char* StringArea(SZHASH* hash)
{
    return reinterpret_cast<char*>(hash->table) +
           static_cast<size_t>(hash->slots) * sizeof(SZHASH_SLOT);
}

// A null key with a value left behind marks a deleted slot: probes go past it, and only a slot
// with neither pointer ends a chain.
bool IsEmpty(const SZHASH_SLOT& slot)
{
    return !slot.key && !slot.value;
}

} // namespace

int HashHome(const char* key, int slots)
{
    // The loop would also give 0 here: it reads no byte, adds a zero word and stops.
    if (!key[0]) return 0;
    uint32_t sum = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(key);
    for (;;) {
        uint32_t word = 0;
        int n = 0;
        // Example: "ab" gives the word 0x61 + (0x62 << 8) = 25185, so with 7 slots its home is
        // 25185 % 7 = 6; a key whose length is a multiple of four ends on a pass that adds a zero
        // word.
        for (; n < 4 && p[n]; ++n)
            word |= static_cast<uint32_t>(p[n]) << (8 * n);
        sum += word;
        if (n < 4) break;
        p += 4;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(slots));
}

int HashFindSlot(const SZHASH* hash, const char* key)
{
    const int slots = hash->slots;
    const int home = HashHome(key, slots);
    const SZHASH_SLOT& h = hash->table[home];
    if (IsEmpty(h) || (h.key && strcmp(h.key, key) == 0)) return home;
    int remembered = -1;
    for (int i = (home + 1) % slots; i != home; i = (i + 1) % slots) {
        const SZHASH_SLOT& s = hash->table[i];
        if (s.key) {
            if (strcmp(s.key, key) == 0) return i;
            continue;
        }
        // The first null-key slot is kept for reuse, but probing goes on past deleted slots, as
        // the key may lie further along.
        if (remembered < 0) remembered = i;
        if (!s.value) break; // an empty slot ends the chain
    }
    // With no empty slot met, this is the first deleted slot after home, or -1 if every other slot
    // holds a live key.
    return remembered;
}

int HashLookup(const SZHASH* hash, const char* key)
{
    const int slots = hash->slots;
    const int home = HashHome(key, slots);
    int i = home;
    do {
        const SZHASH_SLOT& s = hash->table[i];
        if (s.key) {
            if (strcmp(s.key, key) == 0) return i;
        } else if (!s.value) {
            // An empty slot ends the chain, so the key cannot lie beyond it.
            return -1;
        }
        i = (i + 1) % slots;
    } while (i != home);
    return -1;
}

PSZHASH HashNewBlock(int slots, int total)
{
    const size_t bytes = offsetof(SZHASH, table) +
                         static_cast<size_t>(slots) * sizeof(SZHASH_SLOT) +
                         static_cast<size_t>(total);
    auto* hash = static_cast<PSZHASH>(malloc(bytes));
    if (!hash) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    // Zero-filling leaves both pointers of every slot null, so each slot reads as empty.
    memset(hash, 0, bytes);
    hash->total = total;
    hash->free = total;
    hash->slots = slots;
    hash->count = 0;
    hash->next = StringArea(hash);
    return hash;
}

char* HashAppend(PSZHASH hash, const char* str)
{
    const size_t len = strlen(str) + 1;
    char* at = hash->next;
    memcpy(at, str, len);
    hash->next += len;
    hash->free -= static_cast<int>(len);
    return at;
}

bool HashMakeRoom(PSZHASH* handle, int need, PSZHASH* retired)
{
    SZHASH* old = *handle;
    *retired = nullptr;
    // The fraction is computed in single precision, as the stored tables were built.
    const float freeFraction =
        static_cast<float>(old->slots - old->count) / static_cast<float>(old->slots);
    int64_t slots = old->slots;
    // Example: 13 slots holding 10 keys leave 3/13 ≈ 0.23 free, under a quarter, so the table
    // becomes 4 * 13 - 5 = 47 slots.
    if (freeFraction < 0.25f) slots = 4 * slots - 5;
    int64_t total = old->total;
    if (old->free <= need) {
        // perEntry is the truncated average of string bytes per entry, or need when there are
        // none. Example: total 400, count 10, slots 13, need 20 and free 15 give 40 * 3 + 400 + 20
        // = 540.
        const int64_t perEntry = old->count > 0
                                     ? static_cast<int64_t>(static_cast<float>(old->total) /
                                                            static_cast<float>(old->count))
                                     : need;
        total = perEntry * (old->slots - old->count) + old->total + need;
    }
    // Nothing changes: no rebuild, and *retired stays null.
    if (slots == old->slots && total == old->total) return true;
    // Sizes beyond what the int fields hold cannot be allocated.
    if (slots > INT32_MAX / static_cast<int64_t>(sizeof(SZHASH_SLOT)) || total > INT32_MAX)
        return VERR(VLIBC_ERR_OUT_OF_MEMORY), false;

    PSZHASH fresh = HashNewBlock(static_cast<int>(slots), static_cast<int>(total));
    if (!fresh) return false;
    // Only live keys are carried over, in old slot order, so deleted slots and the bytes of
    // removed strings are dropped.
    for (int i = 0; i < old->slots; ++i) {
        const SZHASH_SLOT& s = old->table[i];
        if (!s.key) continue;
        const int at = HashFindSlot(fresh, s.key);
        fresh->table[at].key = HashAppend(fresh, s.key);
        fresh->table[at].value = HashAppend(fresh, s.value);
        ++fresh->count;
    }
    *handle = fresh;
    *retired = old;
    return true;
}

} // namespace vlibc::internal
