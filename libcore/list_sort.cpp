// list_sort.cpp: sets a list's sort mode, sorting it first: by bytes (1) or by the
// case-insensitive Unicode comparison (16). Placeholders are dropped before sorting.
#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCSzListSort(PSZLIST list, int mode)
{
    if (!list || (mode != VLIBC_SZLIST_SORT_NONE && mode != VLIBC_SZLIST_SORT_BYTES &&
                  mode != VLIBC_SZLIST_SORT_CASELESS))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // An unsorted list is sorted; a list sorted the other way is sorted again, since the
    // binary searches of the new mode rely on its order.
    if (mode != VLIBC_SZLIST_SORT_NONE && list->sortMode != mode) {
        if (!ListIsSorted(list)) ListDropPlaceholders(list);
        if (!ListSortItems(list, mode)) return -1;
    }
    list->sortMode = mode;
    return 0;
}
