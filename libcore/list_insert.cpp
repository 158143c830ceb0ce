// list_insert.cpp: stores a copy of a string at a position (sorted lists choose the
// position themselves). Positions past the end are filled with placeholders.
#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

extern "C" int VLIBCSzListInsert(PSZLIST* list, int index, const char* str)
{
    if (!list || !*list || !str || index < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return vlibc::internal::ListInsertAt(list, index, str);
}
