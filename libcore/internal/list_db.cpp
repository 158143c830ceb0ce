// list_db.cpp: one list record into a database file under its upper-cased key.
#include "internal/list_db.h"

#include <string>

#include "helpers/caseless.h"
#include "helpers/errors.h"
#include "helpers/record_db.h"
#include "helpers/unique.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

int ListDBStore(const char* dbFile, const char* prefix, const char* key, PSZLIST list,
                velm::base::CallSite caller)
{
    if (!dbFile || !key || !*key || !list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string upper;
    if (!CaselessUpperUtf8(key, &upper, caller)) return -1;
    upper.insert(0, prefix);
    int size = 0;
    UniqueMalloc<void> record(VLIBCListDBPack(list, &size));
    if (!record) return -1;
    RecordDb db;
    if (!db.open(dbFile)) return -1;
    if (!db.put(upper, record.get(), static_cast<size_t>(size))) return -1;
    return db.close() ? 0 : -1;
}

} // namespace vlibc::internal
