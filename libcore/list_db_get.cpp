// list_db_get.cpp: reads back the list stored under a key (upper-cased as it was stored)
// into a fresh block. A missing key returns NULL with 0x2000.
#include <cstdint>
#include <string>

#include "vlibc_list.h"
#include "helpers/caseless.h"
#include "helpers/errors.h"
#include "helpers/record_db.h"

using namespace velm::base;

extern "C" PSZLIST VLIBCListDBGet(const char* dbFile, const char* key)
{
    if (!dbFile || !key || !*key) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    std::string upper;
    if (!CaselessUpperUtf8(key, &upper)) return nullptr;
    RecordDb db;
    if (!db.open(dbFile, O_RDONLY)) return nullptr;
    std::string record;
    if (db.get(upper, &record) <= 0) return nullptr;
    if (record.size() > static_cast<size_t>(INT32_MAX))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    return VLIBCListDBUnpack(record.data(), static_cast<int>(record.size()));
}
