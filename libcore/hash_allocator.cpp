// hash_allocator.cpp: a new string hash of 31 slots with at least 512 bytes of string area.
#include "vlibc_hash.h"
#include "internal/hash_internal.h"

extern "C" PSZHASH VLIBCSzHashAlloc(int size)
{
    return vlibc::internal::HashNewBlock(31, size > 512 ? size : 512);
}
