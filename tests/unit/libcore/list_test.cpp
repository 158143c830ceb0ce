// String list: room accounting, placeholders, growth by doubling, sorted insertion and
// search (bytes and caseless Unicode), replace, join, union and intersection.
//
// Room is counted with the block's real header and slot sizes: on the 32-bit appliance
// these are 24 and 4 bytes (a new 512-byte list has 488 free), here they are larger.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "malloc_fault.h"
#include "test_support.h"
#include "vlibc.h"

using velm::base::HandleRef;
using vlibc::UniqueList;
using Items = std::vector<std::string>;

namespace {

// Bytes before the item table. A new list's free count is total minus this.
constexpr int kHeader = static_cast<int>(offsetof(SZLIST, items));
constexpr int kSlot = static_cast<int>(sizeof(char*));

Items ItemsOf(const SZLIST* list)
{
    Items items;
    for (int i = 0; i < list->count; ++i)
        items.emplace_back(list->items[i]);
    return items;
}

// Free bytes of a list without dead bytes: header, slots and live strings charged.
int PackedFree(const SZLIST* list)
{
    // Example on the 32-bit layout: for "a" and "b" in a 512-byte block, free is 512 − 24 − 2·4 −
    // 2·2 = 476. A placeholder costs only its slot, because it shares emptyItem.
    int free = list->total - kHeader - list->count * kSlot;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] != list->emptyItem) free -= static_cast<int>(strlen(list->items[i])) + 1;
    return free;
}

// Items are pushed unsorted in the given order. Applying a sorting mode afterwards then reorders
// them.
vlibc::UniqueList MakeList(const Items& items, int mode = VLIBC_SZLIST_SORT_NONE)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    for (const auto& item : items)
        EXPECT_GE(VLIBCSzListPush(HandleRef(list), item.c_str()), 0);
    EXPECT_EQ(VLIBCSzListSort(list.get(), mode), 0);
    return list;
}

} // namespace

TEST(List, AllocatedSizeAndRoom)
{
    // The exact header size is only checked where pointers are 4 bytes wide.
    if (sizeof(char*) == 4) {
        EXPECT_EQ(kHeader, 24); // the stored layout of the appliance
    }
    // A zero, negative or exactly minimum size all give the 512-byte minimum block.
    for (int size : {0, -5, 512}) {
        vlibc::UniqueList list(VLIBCSzListAlloc(size));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->total, 512);
        EXPECT_EQ(list->free, 512 - kHeader);
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(list->sortMode, 0);
        // The empty item is the block's last byte, and it holds a NUL.
        EXPECT_EQ(list->emptyItem, reinterpret_cast<char*>(list.get()) + 511);
        EXPECT_EQ(*list->emptyItem, '\0');
    }
    vlibc::UniqueList big(VLIBCSzListAlloc(2000));
    // Sizes above the minimum are kept exactly, not rounded up to a power of two.
    EXPECT_EQ(big->total, 2000);
    EXPECT_EQ(big->free, 2000 - kHeader);
}

TEST(List, InsertPastTheEndFillsPlaceholders)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    // Inserting past the end fills indexes 0 to 4 with placeholders and returns the index asked
    // for.
    EXPECT_EQ(VLIBCSzListInsert(HandleRef(list), 5, "five"), 5);
    ASSERT_EQ(list->count, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->items[i], list->emptyItem) << i;
        EXPECT_STREQ(VLIBCSzListGet(list.get(), i), "");
    }
    EXPECT_STREQ(VLIBCSzListGet(list.get(), 5), "five");
    // The first string shares its NUL with the empty item.
    EXPECT_EQ(list->items[5] + 4, list->emptyItem);
    // All five bytes of "five" are charged, even though its NUL is shared. On the 32-bit layout
    // that gives 512 − 24 − 24 − 5 = 459.
    EXPECT_EQ(list->free, 512 - kHeader - 6 * kSlot - 5);
    // Inserting at the head shifts every slot, placeholders included, one place up.
    EXPECT_EQ(VLIBCSzListInsertHead(HandleRef(list), "head"), 0);
    EXPECT_EQ(ItemsOf(list.get()), (Items{"head", "", "", "", "", "", "five"}));
}

TEST(List, BadInsertArgumentsAreRefused)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    PSZLIST null = nullptr;
    const struct {
        PSZLIST* handle;
        int index;
        const char* str;
    } cases[] = {{nullptr, 0, "x"}, {&null, 0, "x"}, {nullptr, 0, nullptr}, {nullptr, -1, "x"}};
    PSZLIST raw = list.get();
    for (auto c : cases) {
        // The loop hands the last two rows a valid handle. That way a null string or a negative
        // index is the only fault in its case, while the first two rows test a null handle and a
        // handle to a null list.
        if (c.handle == nullptr && (c.str == nullptr || c.index < 0)) c.handle = &raw;
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCSzListInsert(c.handle, c.index, c.str), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(VLIBCSzListPush(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCSzListInsertHead(&raw, nullptr), -1);
    // None of the refused calls added anything.
    EXPECT_EQ(list->count, 0);
}

TEST(List, SortedListsChooseThePosition)
{
    vlibc::UniqueList list = MakeList({}, VLIBC_SZLIST_SORT_BYTES);
    EXPECT_EQ(VLIBCSzListPush(HandleRef(list), "y"), 0);
    // In a sorted list the requested index is ignored. The return value is the place the string
    // actually went.
    EXPECT_EQ(VLIBCSzListInsert(HandleRef(list), 7, "x"), 0);
    EXPECT_EQ(VLIBCSzListInsertHead(HandleRef(list), "z"), 2);
    EXPECT_EQ(ItemsOf(list.get()), (Items{"x", "y", "z"}));
    // A string equal to one already present goes in front of it.
    EXPECT_EQ(VLIBCSzListPush(HandleRef(list), "x"), 0); // before the equal item
    EXPECT_EQ(ItemsOf(list.get()), (Items{"x", "x", "y", "z"}));

    vlibc::UniqueList caseless = MakeList({}, VLIBC_SZLIST_SORT_CASELESS);
    for (const char* s : {"beta", "Gamma", "alpha", "ALPHA", "Beta"})
        ASSERT_GE(VLIBCSzListPush(HandleRef(caseless), s), 0);
    // Caseless equals follow that same rule: "ALPHA" was pushed after "alpha" and "Beta" after
    // "beta", so each ends up in front.
    EXPECT_EQ(ItemsOf(caseless.get()), (Items{"ALPHA", "alpha", "Beta", "beta", "Gamma"}));
}

TEST(List, GrowsByDoublingAndKeepsItemsInOrder)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    Items pushed;
    // Pushing stops right after the first push that grows the block.
    while (list->total == 512) {
        pushed.push_back("item" + std::to_string(pushed.size()));
        ASSERT_GE(VLIBCSzListPush(HandleRef(list), pushed.back().c_str()), 0);
    }
    EXPECT_EQ(list->total, 1024);
    EXPECT_EQ(ItemsOf(list.get()), pushed);
    // Growth copies only the live strings, so the new block has no dead bytes.
    EXPECT_EQ(list->free, PackedFree(list.get()));
    char* base = reinterpret_cast<char*>(list.get());
    // The empty item moves to the last byte of the new 1024-byte block.
    EXPECT_EQ(list->emptyItem, base + 1023);
    for (int i = 0; i < list->count; ++i) // every string lies inside the new block
        EXPECT_TRUE(list->items[i] >= list->lowMark && list->items[i] < base + 1024);
}

TEST(List, GrowthDropsDeadBytesAndKeepsPlaceholders)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    ASSERT_EQ(VLIBCSzListInsert(HandleRef(list), 2, "b"), 2);
    // 200 'x's do not fit where "b" was, so they get new bytes and "b" becomes dead.
    ASSERT_EQ(VLIBCSzListSet(HandleRef(list), 2, std::string(200, 'x').c_str()), 2);
    // "short" fits inside the old 200-byte string and is copied over it.
    ASSERT_EQ(VLIBCSzListSet(HandleRef(list), 2, "short"), 2); // 201 bytes stay dead
    const std::string big(400, 'y');
    // 400 bytes do not fit in the room left, so the block grows.
    ASSERT_EQ(VLIBCSzListPush(HandleRef(list), big.c_str()), 3);
    EXPECT_EQ(list->total, 1024);
    EXPECT_EQ(ItemsOf(list.get()), (Items{"", "", "short", big}));
    EXPECT_EQ(list->items[0], list->emptyItem);
    // The growth compacted the block: dead bytes are gone, and the placeholders still share
    // emptyItem.
    EXPECT_EQ(list->free, PackedFree(list.get()));
}

TEST(List, FailedGrowthLeavesTheListUnchanged)
{
    vlibc::UniqueList list = MakeList({"a", "b"});
    // A byte copy of the whole block, to compare against after the failed call.
    const std::vector<char> before(reinterpret_cast<char*>(list.get()),
                                   reinterpret_cast<char*>(list.get()) + list->total);
    PSZLIST raw = list.get();
    const std::string big(600, 'z');
    {
        // Makes allocations fail while this object is in scope. The check below confirms at least
        // one allocation was refused.
        mallocfault::FailAfter failing(0);
        EXPECT_EQ(VLIBCSzListPush(&raw, big.c_str()), -1);
        ASSERT_GE(failing.failures(), 1);
    }
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(raw, list.get());
    // The failed push left both the handle and every byte of the block as they were.
    EXPECT_EQ(0, memcmp(before.data(), list.get(), before.size()));
}

// A string taken from the list itself stays readable while the block moves.
TEST(List, StringFromTheSameListSurvivesGrowth)
{
    const std::string long1(300, 'a');
    vlibc::UniqueList list = MakeList({long1});
    // Taken before the call: HandleRef takes the block from its owner when it is evaluated.
    const char* first = VLIBCSzListGet(list.get(), 0);
    // The string being pushed lives in the block that has to grow for it: two copies of 301 bytes
    // exceed the 488 free bytes.
    ASSERT_EQ(VLIBCSzListPush(HandleRef(list), first), 1);
    EXPECT_EQ(list->total, 1024);
    // Another 600 bytes do not fit in the room the 1024-byte block has left.
    ASSERT_EQ(VLIBCSzListSet(HandleRef(list), 1, (std::string(600, 'b')).c_str()), 1);
    const char* second = VLIBCSzListGet(list.get(), 1);
    // The new value for index 0 is a string read from index 1 of the same list.
    ASSERT_EQ(VLIBCSzListSet(HandleRef(list), 0, second), 0);
    EXPECT_EQ(ItemsOf(list.get()), (Items{std::string(600, 'b'), std::string(600, 'b')}));
}

TEST(List, GetAndRemove)
{
    vlibc::UniqueList list = MakeList({"a", "b", "c", "d"});
    // Index 4 equals the count, so it is out of range.
    EXPECT_EQ(VLIBCSzListGet(list.get(), 4), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCSzListGet(nullptr, 0), nullptr);
    const int free = list->free;
    EXPECT_STREQ(VLIBCSzListRemove(list.get(), 1), "b");
    // Removing an item gives back only its slot. Its bytes stay dead in the block.
    EXPECT_EQ(list->free, free + kSlot); // string bytes are not reclaimed
    EXPECT_STREQ(VLIBCSzListRemoveHead(list.get()), "a");
    EXPECT_STREQ(VLIBCSzListRemoveTail(list.get()), "d");
    EXPECT_EQ(ItemsOf(list.get()), (Items{"c"}));
    // Only one item is left, so index 1 is out of range.
    EXPECT_EQ(VLIBCSzListRemove(list.get(), 1), nullptr);
    EXPECT_STREQ(VLIBCSzListRemoveTail(list.get()), "c");

    // The unary plus turns each captureless lambda into a plain function pointer, so the three
    // share one type for the loop.
    for (auto remove : {+[](PSZLIST l) { return VLIBCSzListRemove(l, 0); },
                        +[](PSZLIST l) { return VLIBCSzListRemoveHead(l); },
                        +[](PSZLIST l) { return VLIBCSzListRemoveTail(l); }}) {
        VLIBCErrSetCode(0);
        // Removing from an empty list returns null and sets INVALID_ARGUMENT. A null list returns
        // null as well.
        EXPECT_EQ(remove(list.get()), nullptr);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(remove(nullptr), nullptr);
    }
}

TEST(List, ClearKeepsSizeAndSortMode)
{
    vlibc::UniqueList list = MakeList({"b", "a"}, VLIBC_SZLIST_SORT_BYTES);
    VLIBCSzListClear(list.get());
    EXPECT_EQ(list->count, 0);
    // Clear returns free to a new list's value but keeps total and the sort mode.
    EXPECT_EQ(list->free, 512 - kHeader);
    EXPECT_EQ(list->sortMode, VLIBC_SZLIST_SORT_BYTES);
    // The list is still sorted by bytes, so the push returns the index it was placed at.
    EXPECT_EQ(VLIBCSzListPush(HandleRef(list), "x"), 0);
    VLIBCSzListClear(nullptr);
}

TEST(List, SetReplacesAndKeepsSortedListsSorted)
{
    vlibc::UniqueList list = MakeList({"one", "two"});
    const int free = list->free;
    // "1" fits inside "one" and is copied over it, so free does not change.
    EXPECT_EQ(VLIBCSzListSet(HandleRef(list), 0, "1"), 0);
    EXPECT_EQ(list->free, free); // copied over the old string
    EXPECT_EQ(VLIBCSzListSet(HandleRef(list), 1, "twenty"), 1);
    // "twenty" does not fit where "two" was, so its 7 bytes are charged afresh.
    EXPECT_EQ(list->free, free - 7);
    EXPECT_EQ(ItemsOf(list.get()), (Items{"1", "twenty"}));

    vlibc::UniqueList sorted = MakeList({"b", "d", "f"}, VLIBC_SZLIST_SORT_BYTES);
    // In a sorted list the replaced item moves to keep the order. "e" lands at index 1, after "d".
    EXPECT_EQ(VLIBCSzListSet(HandleRef(sorted), 0, "e"), 1);
    EXPECT_EQ(ItemsOf(sorted.get()), (Items{"d", "e", "f"}));
    // "a-long-one" moves from index 2 to the front.
    EXPECT_EQ(VLIBCSzListSet(HandleRef(sorted), 2, "a-long-one"), 0);
    EXPECT_EQ(ItemsOf(sorted.get()), (Items{"a-long-one", "d", "e"}));

    // -1 and 3 (the count) are both out of range.
    for (int index : {-1, 3}) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCSzListSet(HandleRef(sorted), index, "x"), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(VLIBCSzListSet(HandleRef(sorted), 0, nullptr), -1);
    EXPECT_EQ(VLIBCSzListSet(nullptr, 0, "x"), -1);
}

TEST(List, FindAndCaseFind)
{
    const struct {
        const char* what;
        Items items;
        int mode;
        bool caseless;
        const char* needle;
        int result;
        int code; // expected error code when refused, else 0
    } cases[] = {
        {"linear", {"b", "a", "c"}, 0, false, "c", 2, 0},
        {"linear miss", {"b", "a"}, 0, false, "A", -1, 0},
        {"binary", {"d", "b", "a", "c"}, 1, false, "c", 2, 0},
        {"binary miss", {"d", "b"}, 1, false, "c", -1, 0},
        {"caseless list refused", {"a"}, 16, false, "a", -1, VLIBC_ERR_INVALID_ARGUMENT},
        {"caseless linear", {"b", "A"}, 0, true, "a", 1, 0},
        {"caseless binary", {"Gamma", "alpha", "Beta"}, 16, true, "GAMMA", 2, 0},
        {"unicode case mapping", {"x", "straße"}, 16, true, "STRASSE", 0, 0},
        {"byte list refused", {"a"}, 1, true, "a", -1, VLIBC_ERR_INVALID_ARGUMENT},
        {"invalid UTF-8", {"a"}, 0, true, "\xff", -1, VLIBC_ERR_CONVERSION},
    };
    // Modes used by the rows are 0 (none), 1 (bytes) and 16 (caseless). Byte find refuses a
    // caseless list, case find refuses a byte-sorted list, and unsorted lists are searched one
    // item at a time. "straße" matches "STRASSE" and sorts before "x", so it is found at 0.
    for (const auto& c : cases) {
        vlibc::UniqueList list = MakeList(c.items, c.mode);
        VLIBCErrSetCode(0);
        const int at = c.caseless ? VLIBCSzListCaseFind(list.get(), c.needle)
                                  : VLIBCSzListFind(list.get(), c.needle);
        EXPECT_EQ(at, c.result) << c.what;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.what;
    }
    vlibc::UniqueList placeholders(VLIBCSzListAlloc(0));
    ASSERT_EQ(VLIBCSzListInsert(HandleRef(placeholders), 2, "x"), 2);
    // Placeholders are skipped, so searching for "" finds nothing.
    EXPECT_EQ(VLIBCSzListFind(placeholders.get(), ""), -1); // placeholders are skipped
    EXPECT_EQ(VLIBCSzListFind(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCSzListCaseFind(placeholders.get(), nullptr), -1);
}

// A caseless comparison that fails (bytes that are no UTF-8) is recorded under the module of
// the public function that the caller called, whichever helper compared.
TEST(List, CaselessFailureNamesThePublicFunction)
{
    const struct {
        const char* module;
        // The captureless lambdas convert to this function-pointer type.
        int (*call)();
    } cases[] = {
        {"list_case_find.cpp",
         [] {
             vlibc::UniqueList list = MakeList({"a", "b"});
             return VLIBCSzListCaseFind(list.get(), "\xff");
         }},
        {"list_case_find.cpp",
         [] {
             vlibc::UniqueList list = MakeList({"a", "b", "c"}, VLIBC_SZLIST_SORT_CASELESS);
             return VLIBCSzListCaseFind(list.get(), "b\xfe");
         }},
        {"list_insert.cpp",
         [] {
             vlibc::UniqueList list = MakeList({"a", "b"}, VLIBC_SZLIST_SORT_CASELESS);
             return VLIBCSzListInsert(HandleRef(list), 0, "\xff");
         }},
        {"list_push.cpp",
         [] {
             vlibc::UniqueList list = MakeList({"a", "b"}, VLIBC_SZLIST_SORT_CASELESS);
             return VLIBCSzListPush(HandleRef(list), "\xff");
         }},
        {"list_sort.cpp",
         [] {
             // Only the bytes that are not UTF-8 make the caseless sort fail.
             vlibc::UniqueList list = MakeList({"b", "\xff", "a"});
             return VLIBCSzListSort(list.get(), VLIBC_SZLIST_SORT_CASELESS);
         }},
    };
    for (const auto& c : cases) {
        VLIBCErrSetCode(0);
        c.call();
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_CONVERSION) << c.module;
        // The error records a file and a line, and the file must be the public function's.
        ASSERT_NE(VLIBCErrGetFile(), nullptr) << c.module;
        EXPECT_STREQ(VLIBCErrGetFile(), c.module);
        EXPECT_GT(VLIBCErrGetLine(), 0) << c.module;
    }
}

TEST(List, SortDropsPlaceholdersAndFollowsTheMode)
{
    vlibc::UniqueList list(VLIBCSzListAlloc(0));
    // Three placeholders sit in front of "b".
    ASSERT_EQ(VLIBCSzListInsert(HandleRef(list), 3, "b"), 3);
    ASSERT_EQ(VLIBCSzListPush(HandleRef(list), "B"), 4);
    ASSERT_EQ(VLIBCSzListPush(HandleRef(list), "a"), 5);
    const int free = list->free;
    EXPECT_EQ(VLIBCSzListSort(list.get(), VLIBC_SZLIST_SORT_BYTES), 0);
    EXPECT_EQ(ItemsOf(list.get()), (Items{"B", "a", "b"}));
    // Sorting drops the three placeholders, which gives back their three slots.
    EXPECT_EQ(list->free, free + 3 * kSlot);
    // Switching to the caseless order sorts again, so that its searches hold.
    EXPECT_EQ(VLIBCSzListSort(list.get(), VLIBC_SZLIST_SORT_CASELESS), 0);
    // In caseless order "a" comes before both "B" and "b".
    EXPECT_EQ(ItemsOf(list.get()), (Items{"a", "B", "b"}));
    EXPECT_EQ(VLIBCSzListCaseFind(list.get(), "b"), 1);
    // Back to unsorted: only the mode changes.
    EXPECT_EQ(VLIBCSzListSort(list.get(), VLIBC_SZLIST_SORT_NONE), 0);
    EXPECT_EQ(list->sortMode, 0);
    // With no sort mode, a push appends at the end again.
    EXPECT_EQ(VLIBCSzListPush(HandleRef(list), "0"), 3);

    // 17 is not a known mode.
    EXPECT_EQ(VLIBCSzListSort(list.get(), 17), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCSzListSort(nullptr, 1), -1);
}

TEST(List, Join)
{
    vlibc::UniqueList list = MakeList({"x", "y", "z"});
    char* buffer = static_cast<char*>(malloc(2));
    int size = 2;
    // The 2-byte buffer is too small, so Join replaces it and raises size. The returned count fits
    // the string length plus one separator per item plus one: 3 + 3·2 + 1 = 10.
    EXPECT_EQ(VLIBCSzListJoin(list.get(), ", ", &buffer, &size), 10);
    EXPECT_STREQ(buffer, "x, y, z");
    EXPECT_EQ(size, 10);
    // A large enough buffer is zeroed and kept.
    EXPECT_EQ(VLIBCSzListJoin(list.get(), "", &buffer, &size), 4);
    // The empty separator needs 3 + 0 + 1 = 4 bytes, and the 10-byte buffer already has that room.
    EXPECT_STREQ(buffer, "xyz");
    EXPECT_EQ(size, 10);
    EXPECT_EQ(buffer[9], '\0');

    vlibc::UniqueList placeholders(VLIBCSzListAlloc(0));
    ASSERT_EQ(VLIBCSzListInsert(HandleRef(placeholders), 2, "c"), 2);
    // Placeholders join as empty strings. The count is 1 + 3·1 + 1 = 5.
    EXPECT_EQ(VLIBCSzListJoin(placeholders.get(), ":", &buffer, &size), 5);
    EXPECT_STREQ(buffer, "::c");

    vlibc::UniqueList empty(VLIBCSzListAlloc(0));
    strcpy(buffer, "untouched");
    // An empty list returns 0 and leaves the buffer as it was.
    EXPECT_EQ(VLIBCSzListJoin(empty.get(), ",", &buffer, &size), 0);
    EXPECT_STREQ(buffer, "untouched");

    char* null = nullptr;
    int negative = -1;
    const struct {
        PSZLIST list;
        const char* sep;
        char** buffer;
        int* size;
    } bad[] = {{nullptr, ",", &buffer, &size},      {list.get(), nullptr, &buffer, &size},
               {list.get(), ",", nullptr, &size},   {list.get(), ",", &null, &size},
               {list.get(), ",", &buffer, nullptr}, {list.get(), ",", &buffer, &negative}};
    // Each row has exactly one bad argument: a null pointer or a negative size. The refusal is
    // also logged, with the module name and the words " Parameter error".
    for (const auto& c : bad) {
        testsupport::ClearSyslog();
        EXPECT_EQ(VLIBCSzListJoin(c.list, c.sep, c.buffer, c.size), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        EXPECT_TRUE(testsupport::SyslogContains("list_join.cpp:"));
        EXPECT_TRUE(testsupport::SyslogContains(" Parameter error"));
    }
    free(buffer);
}

namespace {
// One union or intersection case. It gives the two input lists with their modes, the flags to
// pass, and the items and mode the result must have.
struct SetCase {
    const char* what;
    Items l;
    int lMode;
    Items o;
    int oMode;
    int flags;
    Items result;
    int resultMode;
};
// Asks for a new result list instead of changing the first list in place.
constexpr int kNew = VLIBC_SZLIST_NEW_RESULT;

// Runs a union or intersection and checks the result, and that a new result leaves the
// first list as it was while an in-place one is the first list.
template <typename Op> void RunSetCase(const SetCase& c, Op op)
{
    vlibc::UniqueList l = MakeList(c.l, c.lMode);
    vlibc::UniqueList o = MakeList(c.o, c.oMode);
    const Items lBefore = ItemsOf(l.get()), oBefore = ItemsOf(o.get());
    // Ownership is released so the operation can replace the block through the handle. It is taken
    // back right after the call.
    PSZLIST raw = l.release();
    PSZLIST result = op(&raw, o.get(), c.flags);
    l.reset(raw);
    ASSERT_NE(result, nullptr) << c.what;
    // Only a new result is owned here. An in-place result is the first list itself and is freed
    // through l.
    vlibc::UniqueList owned(c.flags == kNew ? result : nullptr);
    if (c.flags == kNew) {
        EXPECT_NE(result, l.get()) << c.what;
        EXPECT_EQ(ItemsOf(l.get()), lBefore) << c.what;
    } else {
        EXPECT_EQ(result, l.get()) << c.what;
    }
    EXPECT_EQ(ItemsOf(o.get()), oBefore) << c.what;
    EXPECT_EQ(ItemsOf(result), c.result) << c.what;
    EXPECT_EQ(result->sortMode, c.resultMode) << c.what;
    if (c.flags == kNew) {
        // A new result is built without dead bytes.
        EXPECT_EQ(result->free, PackedFree(result)) << c.what;
    }
}
} // namespace

TEST(List, Union)
{
    // The rows fix the exact order and mode of each result. The same inputs can give different
    // orders or modes in place and as a new list, as the pairs of rows show.
    const SetCase cases[] = {
        {"unsorted in place", {"p", "q"}, 0, {"q", "r", "r"}, 0, 0, {"p", "q", "r"}, 0},
        {"unsorted new", {"p", "q"}, 0, {"q", "r", "r"}, 0, kNew, {"p", "q", "r"}, 0},
        {"sorted other in place", {"c", "a", "x"}, 0, {"b", "a"}, 1, 0, {"c", "x", "a", "b"}, 0},
        {"sorted other, flags 1", {"c", "a"}, 0, {"b", "a"}, 1, 1, {"c", "a", "a", "b"}, 0},
        {"sorted other new", {"c", "a", "x"}, 0, {"b", "a"}, 1, kNew, {"a", "b", "c", "x"}, 0},
        {"sorted list in place", {"c", "a"}, 1, {"d", "b", "a"}, 0, 0, {"a", "b", "c", "d"}, 1},
        {"sorted list new", {"c", "a"}, 1, {"d", "b", "a"}, 0, kNew, {"a", "c", "d", "b"}, 0},
        {"both sorted", {"a", "c", "e"}, 1, {"f", "c", "b"}, 1, 0, {"a", "b", "c", "e", "f"}, 1},
        {"both sorted new",
         {"a", "c", "e"},
         1,
         {"f", "c", "b"},
         1,
         kNew,
         {"a", "b", "c", "e", "f"},
         1},
        {"both caseless",
         {"gamma", "Alpha"},
         16,
         {"ALPHA", "beta"},
         16,
         0,
         {"Alpha", "beta", "gamma"},
         16},
    };
    for (const auto& c : cases)
        RunSetCase(c, [](PSZLIST* l, PSZLIST o, int flags) { return VLIBCSzListOr(l, o, flags); });

    // Growing in place, the handle follows the block.
    Items many;
    // Sixty members need more than the 488 bytes a new block has free, so the union must grow the
    // first list.
    for (int i = 0; i < 60; ++i)
        many.push_back("member" + std::to_string(i));
    vlibc::UniqueList l = MakeList({"p"}), o = MakeList(many);
    PSZLIST raw = l.get();
    PSZLIST result = VLIBCSzListOr(HandleRef(l), o.get(), 0);
    EXPECT_EQ(result, l.get());
    // The block moved, and the handle now holds the new address.
    EXPECT_NE(l.get(), raw);
    EXPECT_EQ(l->count, 61);
}

TEST(List, UnionRefusals)
{
    vlibc::UniqueList bytes = MakeList({"a"}, 1), caseless = MakeList({"a"}, 16);
    PSZLIST null = nullptr;
    // A byte-sorted list and a caseless-sorted list are refused together.
    EXPECT_EQ(VLIBCSzListOr(HandleRef(bytes), caseless.get(), 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCSzListOr(nullptr, caseless.get(), 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(&null, caseless.get(), 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(HandleRef(bytes), nullptr, 0), nullptr);
    EXPECT_EQ(VLIBCSzListAnd(bytes.get(), caseless.get(), kNew), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VLIBCSzListAnd(nullptr, bytes.get(), 0), nullptr);
}

TEST(List, UnionWithItself)
{
    vlibc::UniqueList l = MakeList({"p", "q"});
    PSZLIST raw = l.release();
    // Passing the same block as both the handle and the other list leaves it unchanged.
    PSZLIST result = VLIBCSzListOr(&raw, raw, 0);
    l.reset(raw);
    EXPECT_EQ(result, l.get());
    EXPECT_EQ(ItemsOf(l.get()), (Items{"p", "q"}));
}

TEST(List, Intersection)
{
    // Intersection keeps the first list's items that the other list holds, duplicates included. A
    // caseless other list matches regardless of case.
    const SetCase cases[] = {
        {"unsorted in place", {"p", "q", "r", "q"}, 0, {"s", "r", "q"}, 0, 0, {"q", "r", "q"}, 0},
        {"unsorted new", {"p", "q", "r", "q"}, 0, {"s", "r", "q"}, 0, kNew, {"q", "r", "q"}, 0},
        {"caseless other",
         {"Beta", "x", "ALPHA"},
         0,
         {"alpha", "beta"},
         16,
         0,
         {"Beta", "ALPHA"},
         0},
        {"both sorted", {"a", "b", "b", "c"}, 1, {"d", "c", "b"}, 1, 0, {"b", "b", "c"}, 1},
        {"both sorted new", {"a", "b", "b", "c"}, 1, {"d", "c", "b"}, 1, kNew, {"b", "b", "c"}, 1},
        {"sorted list", {"a", "b", "c"}, 1, {"c", "a"}, 0, 0, {"a", "c"}, 1},
    };
    for (const auto& c : cases)
        RunSetCase(c,
                   [](PSZLIST* l, PSZLIST o, int flags) { return VLIBCSzListAnd(*l, o, flags); });
}

TEST(List, UnionWhenMemoryRunsOut)
{
    Items many;
    for (int i = 0; i < 60; ++i)
        many.push_back("member" + std::to_string(i));
    vlibc::UniqueList o = MakeList(many);
    vlibc::UniqueList l = MakeList({"p"});
    PSZLIST raw = l.release();
    {
        // Both the new-result call and the in-place call fail under the fault.
        mallocfault::FailAfter failing(0);
        EXPECT_EQ(VLIBCSzListOr(&raw, o.get(), VLIBC_SZLIST_NEW_RESULT), nullptr);
        EXPECT_EQ(VLIBCSzListOr(&raw, o.get(), 0), nullptr);
    }
    l.reset(raw);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OUT_OF_MEMORY);
    // In place, what was added before the failure stays, and the list is still sound.
    const Items kept = ItemsOf(l.get());
    ASSERT_GT(kept.size(), 1u);
    ASSERT_LT(kept.size(), 61u);
    EXPECT_EQ(kept[0], "p");
    // Added members follow "p" in the other list's order, so the last one kept is many[kept.size()
    // − 2].
    EXPECT_EQ(kept.back(), many[kept.size() - 2]);
    // Retrying without the fault adds only the members still missing, which brings the count to
    // 61.
    EXPECT_EQ(VLIBCSzListOr(HandleRef(l), o.get(), 0) != nullptr, true);
    EXPECT_EQ(l->count, 61);
}
