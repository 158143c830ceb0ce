// list_get.cpp: one item of a list; the pointer stays valid until the block moves.
#include "vlibc_list.h"
#include "helpers/errors.h"

extern "C" const char* VLIBCSzListGet(PSZLIST list, int index)
{
    if (!list || index < 0 || index >= list->count)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    return list->items[index];
}
