// list_push.cpp: appends a copy of a string (sorted lists place it in order).
#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

extern "C" int VLIBCSzListPush(PSZLIST* list, const char* str)
{
    if (!list || !*list || !str) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return vlibc::internal::ListInsertAt(list, (*list)->count, str);
}
