// list_insert_head.cpp: inserts a copy of a string at the front (sorted lists place it in
// order).
#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

extern "C" int VLIBCSzListInsertHead(PSZLIST* list, const char* str)
{
    if (!list || !*list || !str) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return vlibc::internal::ListInsertAt(list, 0, str);
}
