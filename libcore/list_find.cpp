// list_find.cpp: position of an item equal by strcmp (binary search in a list sorted by
// bytes, linear otherwise). A caselessly sorted list cannot be searched this way.
#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

extern "C" int VLIBCSzListFind(PSZLIST list, const char* str)
{
    if (!list || !str || list->sortMode == VLIBC_SZLIST_SORT_CASELESS)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return vlibc::internal::ListFindWith(list, str, VLIBC_SZLIST_SORT_BYTES);
}
