// list_case_find.cpp: position of an item equal by the case-insensitive Unicode comparison
// (binary search in a caselessly sorted list, linear otherwise). A list sorted by bytes
// cannot be searched this way.
#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

extern "C" int VLIBCSzListCaseFind(PSZLIST list, const char* str)
{
    if (!list || !str || list->sortMode == VLIBC_SZLIST_SORT_BYTES)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return vlibc::internal::ListFindWith(list, str, VLIBC_SZLIST_SORT_CASELESS);
}
