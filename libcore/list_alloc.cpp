// list_alloc.cpp: a new empty, unsorted string list of at least 512 bytes.
#include "vlibc_list.h"
#include "internal/list_internal.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" PSZLIST VLIBCSzListAlloc(int size)
{
    return ListNewBlock(size > kListMinBytes ? size : kListMinBytes);
}
