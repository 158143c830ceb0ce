// list_internal.cpp: allocation, growth and repacking, ordering and insertion of the
// string list. Strings are packed from the end of the block downwards; the first string
// stored shares its NUL with the empty item, the block's last byte.
#include "internal/list_internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "helpers/caseless.h"
#include "helpers/errors.h"
#include "vlibc_owners.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

PSZLIST ListNewBlock(int total)
{
    auto* list = static_cast<PSZLIST>(malloc(static_cast<size_t>(total)));
    if (!list) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    memset(list, 0, static_cast<size_t>(total));
    list->total = total;
    list->sortMode = VLIBC_SZLIST_SORT_NONE;
    ListReset(list);
    return list;
}

void ListReset(PSZLIST list)
{
    char* base = reinterpret_cast<char*>(list);
    list->count = 0;
    // free counts everything after the header; slots and strings are both charged against it, but
    // the empty item's byte is not.
    list->free = list->total - kListHeaderBytes;
    list->emptyItem = base + list->total - 1;
    *list->emptyItem = '\0';
    // Example: with total 512, storing "ab" moves lowMark to offset 509, its NUL lands on the
    // empty item's byte 511, and free drops by 3.
    list->lowMark = base + list->total;
}

char* ListStore(PSZLIST list, const char* str)
{
    const size_t len = strlen(str) + 1;
    list->lowMark -= len;
    memcpy(list->lowMark, str, len);
    list->free -= static_cast<int>(len);
    return list->lowMark;
}

bool ListReserve(PSZLIST* handle, int64_t need, vlibc::UniqueList& retired)
{
    PSZLIST old = *handle;
    // Enough room: nothing changes and retired stays empty.
    if (old->free >= need) return true;
    // used counts what a repack keeps: the header, every slot and the strings of real items;
    // placeholders share the empty item, and bytes of removed strings are left out.
    int64_t used = kListHeaderBytes + static_cast<int64_t>(old->count) * kListSlotBytes;
    for (int i = 0; i < old->count; ++i)
        if (!ListIsPlaceholder(old, i)) used += static_cast<int64_t>(strlen(old->items[i])) + 1;
    int64_t total = static_cast<int64_t>(old->total) * 2;
    // Example: total 512, used 500 and need 600: 1024 leaves 524, too little, so 2048 leaves 1548.
    while (total - used < need) {
        total *= 2;
        if (total > INT_MAX) return VERR(VLIBC_ERR_OUT_OF_MEMORY), false;
    }
    // This catches a first doubling that already passes INT_MAX, where the loop body never runs.
    if (total > INT_MAX) return VERR(VLIBC_ERR_OUT_OF_MEMORY), false;

    PSZLIST fresh = ListNewBlock(static_cast<int>(total));
    if (!fresh) return false;
    fresh->sortMode = old->sortMode;
    fresh->count = old->count;
    // The slots are charged here; ListStore charges each string.
    fresh->free -= old->count * kListSlotBytes;
    for (int i = 0; i < old->count; ++i)
        fresh->items[i] =
            ListIsPlaceholder(old, i) ? fresh->emptyItem : ListStore(fresh, old->items[i]);
    // The old block is handed over, not freed, as the caller's string may still point into it.
    retired.reset(old);
    *handle = fresh;
    return true;
}

int ListCompare(int mode, const char* a, const char* b, bool* failed, CallSite caller)
{
    *failed = false;
    if (mode == VLIBC_SZLIST_SORT_CASELESS) return CaselessCompare(a, b, failed, caller);
    return strcmp(a, b);
}

int ListSearch(const SZLIST* list, const char* str, bool* found, CallSite caller)
{
    *found = false;
    int lo = 0;
    int hi = list->count - 1;
    while (lo <= hi) {
        const int middle = (lo + hi) / 2;
        bool failed = false;
        const int c = ListCompare(list->sortMode, str, list->items[middle], &failed, caller);
        // On a failed comparison the search stops with found false and lo as the position.
        if (failed) return lo;
        if (c < 0) {
            hi = middle - 1;
        } else if (c > 0) {
            lo = middle + 1;
        } else {
            *found = true;
            return middle;
        }
    }
    // Example: items "a", "c" and str "b": middle 0 gives lo 1, middle 1 gives hi 0, so "b" goes
    // at 1.
    return lo;
}

int ListInsertAt(PSZLIST* handle, int index, const char* str, CallSite caller)
{
    PSZLIST list = *handle;
    // A sorted list ignores the given index and takes the search's position, in front of an equal
    // item if one exists.
    if (ListIsSorted(list)) {
        bool found = false;
        index = ListSearch(list, str, &found, caller);
    }
    int64_t need = static_cast<int64_t>(strlen(str)) + 1 + kListSlotBytes;
    // Example with 4-byte slots: count 3, index 5 and "xy" need 3 + 4 + 2 * 4 = 15 bytes, the two
    // extra slots becoming placeholders.
    if (index > list->count) need += static_cast<int64_t>(index - list->count) * kListSlotBytes;
    vlibc::UniqueList retired;
    if (!ListReserve(handle, need, retired)) return -1;
    // The block may be new; retired keeps the old one alive until return, as str may point into
    // it.
    list = *handle;

    char* stored = ListStore(list, str);
    if (index < list->count) {
        memmove(&list->items[index + 1], &list->items[index],
                static_cast<size_t>(list->count - index) * sizeof(char*));
        list->count += 1;
    } else {
        // Slots between the old count and index are filled with placeholders.
        for (int i = list->count; i < index; ++i)
            list->items[i] = list->emptyItem;
        list->count = index + 1;
    }
    // In the example above, free then drops by 15 - 3 = 12 more, the three slot charges.
    list->items[index] = stored;
    // The string's own bytes were charged by ListStore; the slots are charged here.
    list->free -= static_cast<int>(need - static_cast<int64_t>(strlen(str)) - 1);
    return index;
}

int ListFindWith(const SZLIST* list, const char* str, int mode, CallSite caller)
{
    // Binary search is used only when the list is sorted by this same mode; otherwise every real
    // item is compared.
    if (mode != VLIBC_SZLIST_SORT_NONE && list->sortMode == mode) {
        bool found = false;
        const int at = ListSearch(list, str, &found, caller);
        return found ? at : -1;
    }
    for (int i = 0; i < list->count; ++i) {
        if (ListIsPlaceholder(list, i)) continue;
        bool failed = false;
        // A failed caseless comparison is never taken as a match.
        if (ListCompare(mode, str, list->items[i], &failed, caller) == 0 && !failed) return i;
    }
    return -1;
}

PSZLIST ListCopy(const SZLIST* list)
{
    auto* copy = static_cast<PSZLIST>(malloc(static_cast<size_t>(list->total)));
    if (!copy) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    memcpy(copy, list, static_cast<size_t>(list->total));
    // The copied pointers still point into the original block; each is rebased by its offset from
    // the block start.
    const char* from = reinterpret_cast<const char*>(list);
    char* to = reinterpret_cast<char*>(copy);
    copy->lowMark = to + (list->lowMark - from);
    copy->emptyItem = to + (list->emptyItem - from);
    for (int i = 0; i < list->count; ++i)
        copy->items[i] = to + (list->items[i] - from);
    return copy;
}

void ListDropPlaceholders(PSZLIST list)
{
    int kept = 0;
    for (int i = 0; i < list->count; ++i)
        if (!ListIsPlaceholder(list, i)) list->items[kept++] = list->items[i];
    // Only slot bytes come back: placeholders hold no string bytes of their own.
    list->free += (list->count - kept) * kListSlotBytes;
    list->count = kept;
}

bool ListSortItems(PSZLIST list, int mode, CallSite caller)
{
    char** begin = list->items;
    char** end = list->items + list->count;
    if (mode != VLIBC_SZLIST_SORT_CASELESS) {
        // stable_sort keeps equal items in their previous relative order.
        std::stable_sort(begin, end, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
        return true;
    }
    // Collation keys are computed once per item: a consistent order even for strings that
    // cannot be converted (they keep their relative order, first).
    try {
        struct Keyed {
            std::string key;
            bool ok;
            char* item;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(static_cast<size_t>(list->count));
        for (char** p = begin; p != end; ++p) {
            Keyed k{{}, false, *p};
            k.ok = CaselessSortKey(*p, &k.key, caller);
            keyed.push_back(std::move(k));
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.ok != b.ok) return !a.ok;
            return a.key < b.key;
        });
        // Items are written back only after the sort, so a bad_alloc leaves them in their old
        // order.
        for (size_t i = 0; i < keyed.size(); ++i)
            begin[i] = keyed[i].item;
    } catch (const std::bad_alloc&) {
        // The failure is recorded under the caller's module, as for the comparisons.
        return VERR_AT(caller, VLIBC_ERR_OUT_OF_MEMORY), false;
    }
    return true;
}

} // namespace vlibc::internal
