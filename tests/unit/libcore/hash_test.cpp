// String hash: slot placement, probing past deleted slots, growth of the table and of the
// string area, failure when memory runs out, key listing and writing in slot order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "malloc_fault.h"
#include "test_support.h"
#include "vlibc.h"

using velm::base::HandleRef;
using vlibc::UniqueHash;
using vlibc::UniqueList;

namespace {

// Gives k0, k1, ... so that Fill and later look-ups build the same names.
std::string Key(int i)
{
    return "k" + std::to_string(i);
}

// Sets keys k0 .. k(n-1) with value "v".
void Fill(vlibc::UniqueHash& hash, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), Key(i).c_str(), "v"), 0) << i;
}

// Header bytes up to the slot table, plus one SZHASH_SLOT per slot, plus total bytes of string
// area. This is what FailedRebuildLeavesTheHashUnchanged snapshots and compares byte for byte.
size_t BlockBytes(const SZHASH* hash)
{
    return offsetof(SZHASH, table) + static_cast<size_t>(hash->slots) * sizeof(SZHASH_SLOT) +
           static_cast<size_t>(hash->total);
}

// Lists keys through VLIBCSzHashEnumKey, so the vector is in slot order, not insertion order.
std::vector<std::string> Keys(PSZHASH hash)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    EXPECT_GE(VLIBCSzHashEnumKey(hash, HandleRef(list)), 0);
    std::vector<std::string> keys;
    for (int i = 0; i < list->count; ++i)
        keys.emplace_back(list->items[i]);
    return keys;
}

} // namespace

// Requests of 0, 100 and 512 bytes all get 31 slots and a 512-byte string area. A larger request
// of 4000 is kept as given.
TEST(Hash, NewHashHas31SlotsAnd512Bytes)
{
    for (int size : {0, 100, 512}) {
        vlibc::UniqueHash hash(VLIBCSzHashAlloc(size));
        ASSERT_TRUE(hash);
        EXPECT_EQ(hash->slots, 31);
        EXPECT_EQ(hash->total, 512);
        EXPECT_EQ(hash->free, 512);
        EXPECT_EQ(hash->count, 0);
    }
    vlibc::UniqueHash big(VLIBCSzHashAlloc(4000));
    EXPECT_EQ(big->total, 4000);
}

// The home slot: little-endian 32-bit words of the key summed modulo 2^32, modulo slots.
TEST(Hash, KeysGoToTheirHomeSlot)
{
    const struct {
        const char* key;
        int slot;
    } cases[] = {
        {"", 0},
        {"a", 4},
        {"ab", 13},
        {"abcd", 13},
        {"abcde", 21},
        {"k", 14},
        {"\xff\xff\xff\xff\xff", 6}, // bytes are unsigned, the sum wraps
    };
    // Worked examples: "a" is 97, and 97 mod 31 = 4. "ab" is the word 0x6261 = 25185, and 25185
    // mod 31 = 13. "k" is 107, and 107 mod 31 = 14.
    for (const auto& c : cases) {
        vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
        EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), c.key, "v"), c.slot) << c.key;
        EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), c.key), "v");
    }
}

TEST(Hash, DeletedHomeSlotKeepsTheChainAndIsNotReused)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    // "ab" and "abcd" share home slot 13, so "abcd" probes on to 14.
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), "ab", "1"), 13);
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), "abcd", "2"), 14);
    const char* old = VLIBCSzHashRemoveKey(hash.get(), "ab");
    ASSERT_NE(old, nullptr);
    EXPECT_STREQ(old, "1");
    EXPECT_EQ(hash->count, 1);
    EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), "ab"), nullptr);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "abcd"), "2");
    // The deleted slot 13 still lies on the chain and is skipped, so "ab" lands after "abcd" at
    // 15.
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), "ab", "3"), 15);
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), "abcd", "4"), 14); // existing key: same slot
    EXPECT_EQ(VLIBCSzHashRemoveKey(hash.get(), "absent"), nullptr);
}

TEST(Hash, TableGrowsWhenLessThanAQuarterIsFree)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    Fill(hash, 24); // the 24th key saw 8 of 31 free (0.258)
    EXPECT_EQ(hash->slots, 31);
    Fill(hash, 25); // the 25th saw 7 of 31 free (0.226)
    EXPECT_EQ(hash->slots, 119);
    EXPECT_EQ(hash->count, 25);
    Fill(hash, 90); // 30 of 119 free before the 90th
    EXPECT_EQ(hash->slots, 119);
    Fill(hash, 91); // 29 of 119 free before the 91st
    EXPECT_EQ(hash->slots, 471);
    for (int i = 0; i < 91; ++i)
        EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), Key(i).c_str()), "v") << i;
}

TEST(Hash, StringAreaGrowsByTheAverageEntryForEveryFreeSlot)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    const std::string value(300, 'x');
    // 303 bytes are charged: "k" and its terminator take 2, the 300-byte value and its terminator
    // take 301.
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), "k", value.c_str()), 14);
    EXPECT_EQ(hash->free, 512 - 303);
    // 209 free bytes do not exceed 303: (512 / 1) * (31 - 1) + 512 + 303.
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "j", value.c_str()), 0);
    EXPECT_EQ(hash->slots, 31);
    EXPECT_EQ(hash->total, 512 * 30 + 512 + 303);
    EXPECT_EQ(hash->free, hash->total - 2 * 303);
    EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), "k"), value);
    EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), "j"), value);
}

// Replacing "value" with "val" reuses the old space and leaves free unchanged. "a longer value"
// needs 14 + 1 = 15 bytes, which are taken from free.
TEST(Hash, ReplacingAValueChargesOnlyALongerOne)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "key", "value"), 0);
    const int before = hash->free;
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "key", "val"), 0);
    EXPECT_EQ(hash->free, before);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "key"), "val");
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "key", "a longer value"), 0);
    EXPECT_EQ(hash->free, before - 15);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "key"), "a longer value");
    EXPECT_EQ(hash->count, 1);
}

// A value copied from another key of the same hash while the insert rebuilds the block.
TEST(Hash, ValueFromTheSameHashSurvivesARebuild)
{
    // Fills 24 keys so that inserting the next new key, "copy", sees 7 of 31 slots free and
    // triggers growth to 119 while source still points into the old block.
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    Fill(hash, 24);
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "k0", "copied value"), 0);
    // Taken before the call: HandleRef takes the block from its owner when it is evaluated.
    const char* source = VLIBCSzHashGetValue(hash.get(), "k0");
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "copy", source), 0);
    EXPECT_EQ(hash->slots, 119);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "copy"), "copied value");
}

// A rebuild that cannot get memory leaves the hash exactly as it was.
TEST(Hash, FailedRebuildLeavesTheHashUnchanged)
{
    // The first case needs more slots: 24 keys leave the next insert at 7 of 31 free. The second
    // has too little string area: a 600-byte value cannot fit in 512 bytes.
    const struct {
        const char* what;
        int keys;          // filled before
        std::string value; // of the key that needs the rebuild
    } cases[] = {
        {"more slots", 24, "v"},
        {"larger string area", 3, std::string(600, 'x')},
    };
    for (const auto& c : cases) {
        vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
        Fill(hash, c.keys);
        const std::vector<char> before(reinterpret_cast<char*>(hash.get()),
                                       reinterpret_cast<char*>(hash.get()) +
                                           BlockBytes(hash.get()));
        // A plain pointer is passed instead of HandleRef, so the owner keeps the block. Afterwards
        // raw shows whether the call replaced it.
        PSZHASH raw = hash.get();
        {
            // Inside this scope allocations are made to fail, and the test requires that at least
            // one failure happened.
            mallocfault::FailAfter failing(0);
            EXPECT_EQ(VLIBCSzHashSetValue(&raw, "new key", c.value.c_str()), -1) << c.what;
            ASSERT_GE(failing.failures(), 1);
        }
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OUT_OF_MEMORY) << c.what;
        // The pointer is unchanged and the block matches the snapshot, so the hash is neither
        // moved nor half-written.
        EXPECT_EQ(raw, hash.get()) << c.what;
        EXPECT_EQ(0, memcmp(before.data(), hash.get(), before.size())) << c.what;
        EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), "new key"), nullptr);
        // With memory back, the same call succeeds.
        EXPECT_GE(VLIBCSzHashSetValue(HandleRef(hash), "new key", c.value.c_str()), 0);
    }
}

TEST(Hash, ClearTurnsEntriesIntoDeletedSlots)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    Fill(hash, 30);
    ASSERT_EQ(hash->slots, 119);
    // Clear keeps the slot count, empties the string area and leaves every slot's key null, as the
    // loop below checks.
    VLIBCSzHashClear(hash.get());
    EXPECT_EQ(hash->slots, 119);
    EXPECT_EQ(hash->count, 0);
    EXPECT_EQ(hash->free, hash->total);
    EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), "k1"), nullptr);
    for (int i = 0; i < hash->slots; ++i)
        EXPECT_EQ(hash->table[i].key, nullptr);
    // A key's deleted home slot is passed over: it goes to the next null-key slot.
    vlibc::UniqueHash small(VLIBCSzHashAlloc(0));
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(small), "a", "first"), 4);
    VLIBCSzHashClear(small.get());
    // "a" has home slot 4, which now holds a deleted entry, so the key goes to 5.
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(small), "a", "again"), 5);
    EXPECT_STREQ(VLIBCSzHashGetValue(small.get(), "a"), "again");
    VLIBCSzHashClear(nullptr);
}

TEST(Hash, NullArgumentsAreRefused)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    PSZHASH null = nullptr;
    // Both a null handle and a handle to a null hash are refused, as are a null key and a null
    // value.
    EXPECT_EQ(VLIBCSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(&null, "k", "v"), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), nullptr, "v"), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(HandleRef(hash), "k", nullptr), -1);
    // Plants a known error code so that the look-ups below can be seen not to change it.
    VLIBCErrSet(VLIBC_ERR_NO_SUCH_FILE, "marker", 1);
    EXPECT_EQ(VLIBCSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), nullptr), nullptr);
    EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), "absent"), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NO_SUCH_FILE); // a look-up does not touch the error state
    EXPECT_EQ(VLIBCSzHashRemoveKey(nullptr, "k"), nullptr);
    EXPECT_EQ(VLIBCSzHashEnumKey(nullptr, nullptr), -1);
    VLIBCSzHashFree(nullptr);
}

TEST(Hash, EnumKeyListsKeysInSlotOrder)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    ASSERT_GE(VLIBCSzListPush(HandleRef(list), "kept"), 0);
    // An empty hash appends nothing and returns 0, while the list keeps its one item.
    EXPECT_EQ(VLIBCSzHashEnumKey(hash.get(), HandleRef(list)), 0);
    EXPECT_EQ(list->count, 1);

    for (const char* key : {"abcde", "k", "a"}) // home slots 21, 14, 4
        ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), key, "v"), 0);
    // With a null list, only the number of keys is returned.
    EXPECT_EQ(VLIBCSzHashEnumKey(hash.get(), nullptr), 3);
    EXPECT_EQ(VLIBCSzHashEnumKey(hash.get(), HandleRef(list)), 3);
    ASSERT_EQ(list->count, 4);
    // Items follow "kept" in slot order 4, 14, 21, so insertion order is not kept.
    EXPECT_STREQ(list->items[1], "a");
    EXPECT_STREQ(list->items[2], "k");
    EXPECT_STREQ(list->items[3], "abcde");
}

// Two hashes built by the same 40 inserts grow the same way and list their keys identically.
TEST(Hash, SameKeysInSameOrderListTheSameWayAcrossGrowth)
{
    vlibc::UniqueHash first(VLIBCSzHashAlloc(0)), second(VLIBCSzHashAlloc(0));
    Fill(first, 40);
    Fill(second, 40);
    EXPECT_EQ(Keys(first.get()), Keys(second.get()));
    EXPECT_EQ(Keys(first.get()).size(), 40u);
}

namespace {
// Captures what VLIBCSzHashToFile writes in an open_memstream buffer and passes its return code
// out through rc.
std::string Written(PSZHASH hash, const char* section, const char* format, int* rc)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&text, &size);
    *rc = VLIBCSzHashToFile(fp, section, hash, format);
    fclose(fp);
    std::string out(text, size);
    free(text);
    return out;
}
} // namespace

TEST(Hash, ToFileWritesSectionAndEntriesInSlotOrder)
{
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(0));
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "k", "2"), 0); // slot 14
    ASSERT_GE(VLIBCSzHashSetValue(HandleRef(hash), "a", "1"), 0); // slot 4
    const struct {
        const char* section;
        PSZHASH hash;
        const char* format;
        int rc;
        std::string text;
    } cases[] = {
        {nullptr, hash.get(), nullptr, 0, "a=1\nk=2\n"},
        {"global", hash.get(), "\t%s=%s\n", 0, "[global]\n\ta=1\n\tk=2\n"},
        {"empty", nullptr, nullptr, 0, "[empty]\n"},
        {"bad", hash.get(), "%s %s\n", -1, ""},
    };
    for (const auto& c : cases) {
        int rc = 0;
        EXPECT_EQ(Written(c.hash, c.section, c.format, &rc), c.text) << c.section;
        EXPECT_EQ(rc, c.rc);
        if (c.rc < 0) {
            EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        }
    }
}

TEST(Hash, CheckFormatWantsKeyEqualsValueNewline)
{
    const struct {
        const char* format;
        int ok;
    } cases[] = {
        {nullptr, 1}, {"%s=%s\n", 1}, {"\t%s=%s\n", 1}, {"%s = \"%s\"\n", 1},
        {"%s=%s", 0}, {"%s%s\n", 0},  {"=%s%s\n", 0},   {"", 0},
    };
    for (const auto& c : cases) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileCheckFormat(c.format), c.ok) << (c.format ? c.format : "(null)");
        // A rejected format sets BAD_FORMAT, while an accepted one leaves the cleared code at 0.
        EXPECT_EQ(VLIBCErrGet(), c.ok ? 0 : VLIBC_ERR_BAD_FORMAT);
    }
}
