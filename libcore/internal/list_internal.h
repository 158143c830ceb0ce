// list_internal.h: block management and ordering of the string list shared by its modules.
// The block's room accounting counts the header up to the item table and one pointer per
// item slot (24 and 4 bytes on the 32-bit appliance, where these are the stored sizes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlibc_list.h"
#include "helpers/call_site.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

inline constexpr int kListHeaderBytes = static_cast<int>(offsetof(SZLIST, items));
inline constexpr int kListSlotBytes = static_cast<int>(sizeof(char*));
inline constexpr int kListMinBytes = 512;

inline bool ListIsSorted(const SZLIST* list)
{
    return list->sortMode == VLIBC_SZLIST_SORT_BYTES ||
           list->sortMode == VLIBC_SZLIST_SORT_CASELESS;
}
inline bool ListIsPlaceholder(const SZLIST* list, int i)
{
    return list->items[i] == list->emptyItem;
}

// A new empty, unsorted block of `total` bytes, or nullptr with 0x0200.
PSZLIST ListNewBlock(int total);
// Empties the list (count 0, all room free, strings area reset); the sort mode stays.
void ListReset(PSZLIST list);

// Makes `need` bytes available: while free is short the block doubles and is repacked
// (strings from the end downwards in item order, dead bytes dropped, placeholders pointed
// at the new empty item). *handle then names the new block and the old one is handed to
// `retired`, to be freed after the caller no longer reads from it (the string being
// stored may point into it). Failure (0x0200) leaves the old block as it was.
bool ListReserve(PSZLIST* handle, int64_t need, vlibc::UniqueList& retired);

// Copies `str` just below the low mark and charges its length plus one to free; the
// caller has reserved the room.
char* ListStore(PSZLIST list, const char* str);

// The functions below that compare caselessly take the call site of the public function
// that uses them (by default the place of the call): a failed comparison is recorded under
// that function's module, the one its caller called, not under this helper.

// Comparison of a sort mode (strcmp for 1, caseless for 16); *failed only for 16.
int ListCompare(int mode, const char* a, const char* b, bool* failed,
                CallSite caller = CallSite::current());

// Binary search with the list's own sort mode: the position of an equal item (*found),
// else where `str` would be inserted. A failed caseless comparison ends at the current lo.
int ListSearch(const SZLIST* list, const char* str, bool* found,
               CallSite caller = CallSite::current());

// Insert with the contract of VLIBCSzListInsert (after its argument checks).
int ListInsertAt(PSZLIST* handle, int index, const char* str,
                 CallSite caller = CallSite::current());

// Position of an item equal under `mode` (0: strcmp, linear and skipping placeholders;
// 1 or 16: as the list is sorted by it, binary), or -1.
int ListFindWith(const SZLIST* list, const char* str, int mode,
                 CallSite caller = CallSite::current());

// A copy of the whole block at a new address (pointers rebased), or nullptr with 0x0200.
PSZLIST ListCopy(const SZLIST* list);
// Bytes of a block in use: total minus free.
inline int ListUsedBytes(const SZLIST* list)
{
    return list->total - list->free;
}

// Removes the placeholders (later items move down; count and free adjust).
void ListDropPlaceholders(PSZLIST list);
// Sorts the items with the comparison of `mode` (1 or 16); false on failure (error state).
bool ListSortItems(PSZLIST list, int mode, CallSite caller = CallSite::current());

} // namespace vlibc::internal
