// list_and.cpp: intersection of two string lists: the items of the first that also occur
// in the second, kept in the first list's order, in place (items removed from it) or
// (flags 0x1000) in a new list.
#include <vector>

#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"
#include "vlibc_owners.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

namespace {

// Marks, for every item of L, whether O contains it: by a merge when both are sorted the
// same way, by O's search when O is sorted, else by strcmp.
bool MarkShared(const SZLIST* l, const SZLIST* o, std::vector<char>& shared)
{
    shared.assign(static_cast<size_t>(l->count), 0);
    if (ListIsSorted(l) && l->sortMode == o->sortMode) {
        int j = 0;
        for (int i = 0; i < l->count && j < o->count;) {
            bool failed = false;
            const int c = ListCompare(l->sortMode, l->items[i], o->items[j], &failed);
            if (failed || c < 0) {
                ++i;
            } else if (c > 0) {
                ++j;
            } else {
                shared[static_cast<size_t>(i++)] = 1; // j stays: L may repeat the item
            }
        }
        return true;
    }
    const int mode = ListIsSorted(o) ? o->sortMode : VLIBC_SZLIST_SORT_BYTES;
    for (int i = 0; i < l->count; ++i)
        shared[static_cast<size_t>(i)] = ListFindWith(o, l->items[i], mode) >= 0;
    return true;
}

} // namespace

extern "C" PSZLIST VLIBCSzListAnd(PSZLIST list, PSZLIST other, int flags)
{
    if (!list || !other) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    if (ListIsSorted(list) && ListIsSorted(other) && list->sortMode != other->sortMode)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    std::vector<char> shared;
    try {
        MarkShared(list, other, shared);
    } catch (const std::bad_alloc&) {
        return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    }

    if (flags == VLIBC_SZLIST_NEW_RESULT) {
        vlibc::UniqueList result(VLIBCSzListAlloc(ListUsedBytes(list)));
        if (!result) return nullptr;
        PSZLIST raw = result.release();
        bool ok = true;
        for (int i = 0; ok && i < list->count; ++i)
            if (shared[static_cast<size_t>(i)])
                ok = ListInsertAt(&raw, raw->count, list->items[i]) >= 0;
        result.reset(raw);
        if (!ok) return nullptr;
        // Kept in L's order, so a sorted L gives a result sorted the same way.
        result->sortMode = list->sortMode;
        return result.release();
    }
    for (int i = list->count - 1; i >= 0; --i)
        if (!shared[static_cast<size_t>(i)]) VLIBCSzListRemove(list, i);
    return list;
}
