// list_remove_head.cpp: removes the first item of a list.
#include "vlibc_list.h"

extern "C" const char* VLIBCSzListRemoveHead(PSZLIST list)
{
    return VLIBCSzListRemove(list, 0);
}
