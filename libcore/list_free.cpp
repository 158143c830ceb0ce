// list_free.cpp: a list is one block, so freeing it is one call.
#include <cstdlib>

#include "vlibc_list.h"

extern "C" void VLIBCSzListFree(PSZLIST list)
{
    free(list);
}
