// list_set.cpp: replaces an item. A sorted list is re-sorted and the item's new position
// returned; a longer string goes below the low mark (the block may grow and move).
#include <cstring>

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

extern "C" int VLIBCSzListSet(PSZLIST* handle, int index, const char* str)
{
    if (!handle || !*handle || !str || index < 0 || index >= (*handle)->count)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    PSZLIST list = *handle;
    const size_t len = strlen(str);
    vlibc::UniqueList retired; // str may point into the block being replaced
    if (len > strlen(list->items[index])) {
        if (!ListReserve(handle, static_cast<int64_t>(len) + 1, retired)) return -1;
        list = *handle;
        list->items[index] = ListStore(list, str);
    } else {
        memmove(list->items[index], str, len + 1);
    }
    if (!ListIsSorted(list)) return index;

    const char* stored = list->items[index];
    if (!ListSortItems(list, list->sortMode)) return -1;
    bool found = false;
    const int at = ListSearch(list, stored, &found);
    return found ? at : -1;
}
