// list_db_fuzz.cpp: the stored form of a string list as input. A record that unpacks must
// pack again into a record that unpacks to the same items.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vlibc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PSZLIST list = VLIBCListDBUnpack(data, static_cast<int>(size));
    if (!list) return 0;
    int packedSize = 0;
    void* packed = VLIBCListDBPack(list, &packedSize);
    if (!packed) std::abort();
    PSZLIST again = VLIBCListDBUnpack(packed, packedSize);
    if (!again || again->count != list->count) std::abort();
    for (int i = 0; i < list->count; ++i)
        if (std::strcmp(VLIBCSzListGet(list, i), VLIBCSzListGet(again, i)) != 0) std::abort();
    VLIBCSzListFree(again);
    std::free(packed);
    VLIBCSzListFree(list);
    return 0;
}
