// hash_free.cpp: a hash is one block, so freeing it is one call.
#include <cstdlib>

#include "vlibc_hash.h"

extern "C" void VLIBCSzHashFree(PSZHASH hash)
{
    free(hash);
}
