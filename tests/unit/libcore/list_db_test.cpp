// Database form of the string list: the packed record, checked unpacking, storing under
// the upper-cased key (and the "#" key space), and the record database's error codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "helpers/record_db.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::TempDir;
using velm::base::HandleRef;
using velm::base::RecordDb;
using velm::base::UniqueMalloc;
using vlibc::UniqueList;
using Items = std::vector<std::string>;

namespace {

// Width of one item slot in the pointer table. The tests step through the packed table in units of
// this size, so the offsets they read are correct on both 32-bit and 64-bit builds.
constexpr size_t kSlot = sizeof(char*);

// Copies the strings out so two lists can be compared by value. A placeholder slot points at
// emptyItem and therefore comes out as "".
Items ItemsOf(const SZLIST* list)
{
    Items items;
    for (int i = 0; i < list->count; ++i)
        items.emplace_back(list->items[i]);
    return items;
}

// A list with a placeholder, a replaced (dead) string and a sort mode to carry.
vlibc::UniqueList SampleList()
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    // Inserting at index 1 into an empty list leaves index 0 as a placeholder and returns the
    // index it was given.
    EXPECT_EQ(VLIBCSzListInsert(HandleRef(list), 1, "alpha"), 1);
    EXPECT_EQ(VLIBCSzListPush(HandleRef(list), "beta"), 2);
    // "gamma-longer" does not fit where "beta" was, so it gets new bytes. The five bytes of "beta"
    // stay in the block as dead bytes, and the packed record still carries them.
    EXPECT_EQ(VLIBCSzListSet(HandleRef(list), 2, "gamma-longer"), 2);
    return list;
}

// Returns the record as a std::string of the reported size, so embedded NULs survive. UniqueMalloc
// frees the malloc'd record when this function returns.
std::string Packed(PSZLIST list)
{
    int size = 0;
    UniqueMalloc<void> record(VLIBCListDBPack(list, &size));
    EXPECT_TRUE(record);
    return std::string(static_cast<const char*>(record.get()), static_cast<size_t>(size));
}

uintptr_t OffsetAt(const std::string& record, size_t at)
{
    uintptr_t offset;
    // memcpy is used because an offset inside the record need not be aligned for uintptr_t.
    memcpy(&offset, record.data() + at, sizeof offset);
    return offset;
}

void PutOffset(std::string& record, size_t at, uintptr_t offset)
{
    memcpy(record.data() + at, &offset, sizeof offset);
}

// Lists every stored key and value exactly as the file holds them, so tests can see the
// case-mapped keys without going through the list API.
std::map<std::string, std::string> RawRecords(const std::string& file)
{
    RecordDb db;
    std::map<std::string, std::string> records;
    EXPECT_TRUE(db.open(file.c_str(), O_RDONLY));
    std::string key, value;
    // next(true, ...) starts at the first record and next(false, ...) moves on. A result of zero
    // or less ends the walk.
    for (int rc = db.next(true, &key, &value); rc > 0; rc = db.next(false, &key, &value))
        records[key] = value;
    return records;
}

} // namespace

TEST(ListDB, PackedRecordHoldsOffsetsAndUnpacksAnywhere)
{
    vlibc::UniqueList list = SampleList();
    const std::string record = Packed(list.get());
    // The whole block is packed, dead bytes included, so the record is exactly total bytes long.
    ASSERT_EQ(record.size(), static_cast<size_t>(list->total));
    const char* base = reinterpret_cast<const char*>(list.get());
    // Pointer fields are stored as offsets from the start of the block, not as addresses, which is
    // what lets the record be unpacked at any address.
    EXPECT_EQ(OffsetAt(record, offsetof(SZLIST, lowMark)),
              static_cast<uintptr_t>(list->lowMark - base));
    // 511 is the last byte of a 512-byte block, where the empty item lives.
    EXPECT_EQ(OffsetAt(record, offsetof(SZLIST, emptyItem)), static_cast<uintptr_t>(511));
    for (int i = 0; i < list->count; ++i)
        EXPECT_EQ(OffsetAt(record, offsetof(SZLIST, items) + i * kSlot),
                  static_cast<uintptr_t>(list->items[i] - base));

    vlibc::UniqueList back(VLIBCListDBUnpack(record.data(), static_cast<int>(record.size())));
    ASSERT_TRUE(back);
    EXPECT_EQ(ItemsOf(back.get()), (Items{"", "alpha", "gamma-longer"}));
    EXPECT_EQ(back->items[0], back->emptyItem); // still a placeholder
    // free and total come back unchanged, so unpacking does not compact the block.
    EXPECT_EQ(back->free, list->free);
    EXPECT_EQ(back->total, list->total);
    // The unpacked block is a working list: it grows like any other.
    ASSERT_GE(VLIBCSzListPush(HandleRef(back), std::string(600, 'x').c_str()), 0);
    // A 600-byte string cannot fit in a 512-byte block, so the block doubles. "alpha" still reads
    // correctly afterwards, which shows the stored offsets were turned back into pointers.
    EXPECT_EQ(back->total, 1024);
    EXPECT_STREQ(back->items[1], "alpha");
}

TEST(ListDB, DamagedRecordsAreRefused)
{
    vlibc::UniqueList list = SampleList();
    const std::string good = Packed(list.get());
    // Byte position of the item table in the record. Slot 0 starts here.
    const size_t items = offsetof(SZLIST, items);
    // Each row names one kind of damage to apply to a fresh copy of the good record.
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"total differs from size", [](std::string& r) { r.pop_back(); }},
        {"count beyond the block",
         [](std::string& r) {
             // 1000 slots cannot fit in a 512-byte block.
             const int count = 1000;
             memcpy(r.data() + offsetof(SZLIST, count), &count, sizeof count);
         }},
        {"negative count",
         [](std::string& r) {
             const int count = -1;
             memcpy(r.data() + offsetof(SZLIST, count), &count, sizeof count);
         }},
        {"item outside the block", [&](std::string& r) { PutOffset(r, items + kSlot, 5000); }},
        {"item inside the table", [&](std::string& r) { PutOffset(r, items, 8); }},
        {"empty item moved", [](std::string& r) { PutOffset(r, offsetof(SZLIST, emptyItem), 3); }},
        {"last byte not NUL", [](std::string& r) { r.back() = 'x'; }},
        {"free larger than the gap",
         [](std::string& r) {
             // The free count must fit in the gap between the end of the table and lowMark, and
             // 500 does not.
             const int free = 500;
             memcpy(r.data() + offsetof(SZLIST, free), &free, sizeof free);
         }},
        {"unknown sort mode",
         [](std::string& r) {
             // The known modes are 0, 1 and 16, so 3 must be refused.
             const int mode = 3;
             memcpy(r.data() + offsetof(SZLIST, sortMode), &mode, sizeof mode);
         }},
    };
    // Damage is applied to a copy each time, so every case breaks exactly one rule. Offset 5000
    // lies past the block, offset 8 lies inside the header and table, emptyItem must stay at the
    // last byte, and that byte must be NUL.
    for (const auto& c : cases) {
        std::string record = good;
        c.damage(record);
        // The error code is cleared first, so a code left over from an earlier case cannot make
        // the check pass.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCListDBUnpack(record.data(), static_cast<int>(record.size())), nullptr)
            << c.what;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT) << c.what;
    }
    EXPECT_EQ(VLIBCListDBUnpack(nullptr, 512), nullptr);
}

TEST(ListDB, StoresUnderTheUpperCasedKey)
{
    TempDir dir;
    const std::string file = dir.file("lists.db");
    vlibc::UniqueList list = SampleList();
    ASSERT_EQ(VLIBCListDBSet(file.c_str(), "users", list.get()), 0);
    ASSERT_EQ(VLIBCListDBSetHashPrefixed(file.c_str(), "admins", list.get()), 0);
    ASSERT_EQ(VLIBCListDBSet(file.c_str(), "straße", list.get()), 0);

    // Exactly three keys are expected, so none of the stores was written twice under different
    // spellings.
    const auto records = RawRecords(file);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records.count("USERS"));
    // The hash-prefixed store puts "#" in front of the upper-cased key.
    EXPECT_TRUE(records.count("#ADMINS"));
    // "ß" upper-cases to "SS", so the key gets longer than the name it came from.
    EXPECT_TRUE(records.count("STRASSE")); // Unicode case mapping, not byte-wise
    EXPECT_EQ(records.at("USERS"), Packed(list.get()));

    // The lookup name is upper-cased as well, so "Users" finds the record stored as "USERS".
    vlibc::UniqueList back(VLIBCListDBGet(file.c_str(), "Users"));
    ASSERT_TRUE(back);
    EXPECT_EQ(ItemsOf(back.get()), ItemsOf(list.get()));

    // A new record replaces the old one.
    vlibc::UniqueList other(VLIBCSzListAlloc(0));
    ASSERT_GE(VLIBCSzListPush(HandleRef(other), "only"), 0);
    // Storing under the same upper-cased key overwrites the record instead of adding a second one.
    ASSERT_EQ(VLIBCListDBSet(file.c_str(), "USERS", other.get()), 0);
    back.reset(VLIBCListDBGet(file.c_str(), "users"));
    ASSERT_TRUE(back);
    EXPECT_EQ(ItemsOf(back.get()), (Items{"only"}));

    EXPECT_EQ(VLIBCListDBGet(file.c_str(), "nobody"), nullptr);
    // A missing key returns null and sets NOT_FOUND.
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
}

TEST(ListDB, BadArgumentsAndMissingFiles)
{
    TempDir dir;
    const std::string file = dir.file("lists.db");
    vlibc::UniqueList list = SampleList();
    const struct {
        const char* file;
        const char* key;
        PSZLIST list;
    } bad[] = {{nullptr, "k", list.get()},
               {file.c_str(), nullptr, list.get()},
               {file.c_str(), "", list.get()},
               {file.c_str(), "k", nullptr}};
    // Each row has exactly one bad argument, and an empty key counts as bad.
    for (const auto& c : bad) {
        EXPECT_EQ(VLIBCListDBSet(c.file, c.key, c.list), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    }
    // The key must be valid UTF-8 before it can be upper-cased, so a stray 0xff byte fails with a
    // conversion error.
    EXPECT_EQ(VLIBCListDBSet(file.c_str(), "bad\xff", list.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_CONVERSION);
    // Get does not create the database, so a missing file is reported as such.
    EXPECT_EQ(VLIBCListDBGet(file.c_str(), "k"), nullptr); // never created
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NO_SUCH_FILE);
    // Set creates the file but not its directories.
    EXPECT_EQ(VLIBCListDBSet(dir.file("no/such/dir.db").c_str(), "k", list.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NO_SUCH_FILE);
}

TEST(ListDB, FileOfBadFormatIsRemoved)
{
    TempDir dir;
    const std::string file = dir.file("lists.db");
    // 4096 bytes of 'g' are not a database, so opening this file for a store fails.
    testsupport::WriteFile(file, std::string(4096, 'g'));
    vlibc::UniqueList list = SampleList();
    EXPECT_EQ(VLIBCListDBSet(file.c_str(), "k", list.get()), -1);
    // Besides failing, the store deletes the unreadable file, which is why the next store
    // succeeds.
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_DB_BAD_FILE);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The next store starts a fresh database.
    EXPECT_EQ(VLIBCListDBSet(file.c_str(), "k", list.get()), 0);
}

TEST(RecordDb, GetPutRemove)
{
    TempDir dir;
    RecordDb db;
    ASSERT_TRUE(db.open(dir.file("r.db").c_str()));
    std::string value;
    // get returns 0 when the key is absent, 1 when found and -1 on a closed database.
    EXPECT_EQ(db.get("k", &value), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
    // The length is passed explicitly, so the NUL in the middle is stored along with the rest.
    ASSERT_TRUE(db.put("k", "v\0w", 3)); // records are bytes, not strings
    EXPECT_EQ(db.get("k", &value), 1);
    EXPECT_EQ(value, std::string("v\0w", 3));
    EXPECT_EQ(db.remove("k"), 1);
    // Removing a key a second time finds nothing, returns 0 and sets NOT_FOUND.
    EXPECT_EQ(db.remove("k"), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
    EXPECT_TRUE(db.close());
    EXPECT_EQ(db.get("k", &value), -1); // closed
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
}
