// list_or.cpp: union of two string lists, in place into the list behind the handle or
// (flags 0x1000) into a new list. How the result is ordered depends on which inputs are
// kept sorted: see the four cases below.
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

bool Append(PSZLIST* result, const char* str)
{
    return ListInsertAt(result, (*result)->count, str) >= 0;
}

// Appends every item of `from` (placeholders skipped) that `result` does not hold yet by
// strcmp; `result` is unsorted.
bool AppendMissing(PSZLIST* result, const SZLIST* from)
{
    for (int i = 0; i < from->count; ++i) {
        if (ListIsPlaceholder(from, i)) continue;
        if (ListFindWith(*result, from->items[i], VLIBC_SZLIST_SORT_BYTES) < 0 &&
            !Append(result, from->items[i]))
            return false;
    }
    return true;
}

bool AppendAll(PSZLIST* result, const SZLIST* from)
{
    for (int i = 0; i < from->count; ++i)
        if (!ListIsPlaceholder(from, i) && !Append(result, from->items[i])) return false;
    return true;
}

// Both sorted the same way: merged in order, one copy where the two lists hold equal items.
bool Merge(PSZLIST* result, const SZLIST* l, const SZLIST* o)
{
    const int mode = l->sortMode;
    int i = 0, j = 0;
    while (i < l->count || j < o->count) {
        const char* next;
        if (j >= o->count) {
            next = l->items[i++];
        } else if (i >= l->count) {
            next = o->items[j++];
        } else {
            bool failed = false;
            const int c = ListCompare(mode, l->items[i], o->items[j], &failed);
            if (failed || c < 0) {
                next = l->items[i++];
            } else if (c > 0) {
                next = o->items[j++];
            } else {
                next = l->items[i++];
                ++j;
            }
        }
        if (!Append(result, next)) return false;
    }
    return true;
}

// Into a new list; the inputs stay as they are.
bool UnionNew(PSZLIST* result, const SZLIST* l, const SZLIST* o)
{
    const bool lSorted = ListIsSorted(l), oSorted = ListIsSorted(o);
    if (lSorted && oSorted) {
        if (!Merge(result, l, o)) return false;
        (*result)->sortMode = l->sortMode;
        return true;
    }
    if (!lSorted && oSorted) {
        // O's items, then those of L that O does not contain.
        if (!AppendAll(result, o)) return false;
        for (int i = 0; i < l->count; ++i) {
            if (ListIsPlaceholder(l, i) || ListFindWith(o, l->items[i], o->sortMode) >= 0) continue;
            if (!Append(result, l->items[i])) return false;
        }
        return true;
    }
    // L's items, then those of O not yet present; the result stays unsorted.
    return AppendAll(result, l) && AppendMissing(result, o);
}

// Into L itself; *handle follows the block when it moves.
bool UnionInPlace(PSZLIST* handle, const SZLIST* o, int flags)
{
    PSZLIST l = *handle;
    const int lMode = l->sortMode;
    const bool lSorted = ListIsSorted(l), oSorted = ListIsSorted(o);
    if (lSorted && oSorted) {
        // Insertion into the sorted list merges; an item it already holds is not repeated.
        for (int j = 0; j < o->count; ++j) {
            if (ListFindWith(*handle, o->items[j], lMode) >= 0) continue;
            if (ListInsertAt(handle, 0, o->items[j]) < 0) return false;
        }
        return true;
    }
    ListDropPlaceholders(l);
    if (!lSorted && oSorted) {
        const int before = l->count;
        if (!AppendAll(handle, o)) return false;
        if (flags != 0) return true;
        // Drop L's earlier items that O contains: L's own items, then O's.
        PSZLIST r = *handle;
        for (int i = before - 1; i >= 0; --i)
            if (ListFindWith(o, r->items[i], o->sortMode) >= 0) VLIBCSzListRemove(r, i);
        return true;
    }
    if (lSorted) l->sortMode = VLIBC_SZLIST_SORT_NONE;
    const bool ok = AppendMissing(handle, o);
    // Sorted again even after a failure: the items added so far stay, in order.
    if (lSorted && VLIBCSzListSort(*handle, lMode) != 0) return false;
    return ok;
}

} // namespace

extern "C" PSZLIST VLIBCSzListOr(PSZLIST* list, PSZLIST other, int flags)
{
    if (!list || !*list || !other) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    if (ListIsSorted(*list) && ListIsSorted(other) && (*list)->sortMode != other->sortMode)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    // The union of a list with itself: read from a copy, the block may move.
    vlibc::UniqueList selfCopy;
    if (other == *list) {
        selfCopy.reset(ListCopy(other));
        if (!selfCopy) return nullptr;
        other = selfCopy.get();
    }
    if (flags == VLIBC_SZLIST_NEW_RESULT) {
        const int size = ListUsedBytes(*list) + ListUsedBytes(other);
        vlibc::UniqueList result(VLIBCSzListAlloc(size));
        if (!result) return nullptr;
        PSZLIST raw = result.release();
        const bool ok = UnionNew(&raw, *list, other);
        result.reset(raw);
        return ok ? result.release() : nullptr;
    }
    return UnionInPlace(list, other, flags) ? *list : nullptr;
}
