// list_remove.cpp: removes one item; the removed string stays readable inside the block
// (its bytes are only reclaimed when the block is cleared or repacked).
#include <cstring>

#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

extern "C" const char* VLIBCSzListRemove(PSZLIST list, int index)
{
    if (!list || list->count <= 0 || index < 0 || index >= list->count)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    const char* removed = list->items[index];
    memmove(&list->items[index], &list->items[index + 1],
            static_cast<size_t>(list->count - index - 1) * sizeof(char*));
    list->count -= 1;
    list->free += vlibc::internal::kListSlotBytes;
    return removed;
}
