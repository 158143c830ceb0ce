// str_free.cpp: frees a string of VLIBCStrGet; NULL is ignored.
#include <cstdlib>

#include "vlibc.h"

extern "C" void VLIBCStrFree(char* str)
{
    free(str);
}
