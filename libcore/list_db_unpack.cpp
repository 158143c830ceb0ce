// list_db_unpack.cpp: turns a stored record back into a list in a fresh block. Records
// come from files, so every offset is checked to lie inside the block before it becomes
// a pointer; a record that does not describe a well-formed list is refused (0x0D00).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vlibc_list.h"
#include "helpers/errors.h"
#include "internal/list_internal.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

namespace {

uintptr_t LoadOffset(char* const* field)
{
    uintptr_t offset;
    memcpy(&offset, field, sizeof offset);
    return offset;
}

bool WellFormed(const SZLIST* r, int size)
{
    if (r->total != size || r->total < kListMinBytes || r->count < 0) return false;
    if (r->sortMode != VLIBC_SZLIST_SORT_NONE && r->sortMode != VLIBC_SZLIST_SORT_BYTES &&
        r->sortMode != VLIBC_SZLIST_SORT_CASELESS)
        return false;
    const int64_t tableEnd = kListHeaderBytes + static_cast<int64_t>(r->count) * kListSlotBytes;
    const auto total = static_cast<uintptr_t>(r->total);
    const uintptr_t low = LoadOffset(&r->lowMark);
    if (tableEnd > r->total || low < static_cast<uintptr_t>(tableEnd) || low > total) return false;
    if (LoadOffset(&r->emptyItem) != total - 1) return false;
    if (reinterpret_cast<const char*>(r)[total - 1] != '\0') return false;
    if (static_cast<int64_t>(r->free) != static_cast<int64_t>(low) - tableEnd) return false;
    for (int i = 0; i < r->count; ++i) {
        const uintptr_t at = LoadOffset(&r->items[i]);
        if (at < low || at >= total) return false;
    }
    return true;
}

} // namespace

extern "C" PSZLIST VLIBCListDBUnpack(const void* record, int size)
{
    if (!record || size < kListMinBytes) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    auto* list = static_cast<PSZLIST>(malloc(static_cast<size_t>(size)));
    if (!list) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    memcpy(list, record, static_cast<size_t>(size));
    if (!WellFormed(list, size)) {
        free(list);
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    }
    char* base = reinterpret_cast<char*>(list);
    list->lowMark = base + LoadOffset(&list->lowMark);
    list->emptyItem = base + LoadOffset(&list->emptyItem);
    for (int i = 0; i < list->count; ++i)
        list->items[i] = base + LoadOffset(&list->items[i]);
    return list;
}
