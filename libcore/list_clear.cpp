// list_clear.cpp: empties a list in place; its size and sort mode stay.
#include "vlibc_list.h"
#include "internal/list_internal.h"

extern "C" void VLIBCSzListClear(PSZLIST list)
{
    if (list) vlibc::internal::ListReset(list);
}
