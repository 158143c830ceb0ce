// list_db_pack.cpp: the database form of a list: a copy of the block in which the low
// mark, the empty item and every item hold offsets from the block's start, so the record
// can be read back at any address.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vlibc_list.h"
#include "helpers/errors.h"

namespace {

void StoreOffset(char** field, const char* base, const char* p)
{
    const auto offset = static_cast<uintptr_t>(p - base);
    memcpy(field, &offset, sizeof offset);
}

} // namespace

extern "C" void* VLIBCListDBPack(PSZLIST list, int* size)
{
    if (!list || !size) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    auto* record = static_cast<PSZLIST>(malloc(static_cast<size_t>(list->total)));
    if (!record) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    memcpy(record, list, static_cast<size_t>(list->total));
    const char* base = reinterpret_cast<const char*>(list);
    StoreOffset(&record->lowMark, base, list->lowMark);
    StoreOffset(&record->emptyItem, base, list->emptyItem);
    for (int i = 0; i < list->count; ++i)
        StoreOffset(&record->items[i], base, list->items[i]);
    *size = list->total;
    return record;
}
