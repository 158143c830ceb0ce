// list_remove_tail.cpp: removes the last item of a list.
#include "vlibc_list.h"

extern "C" const char* VLIBCSzListRemoveTail(PSZLIST list)
{
    return VLIBCSzListRemove(list, list ? list->count - 1 : 0);
}
