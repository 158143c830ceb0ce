// list_db_set_hash_prefixed.cpp: stores a string list under "#" and its upper-cased key,
// the second key space of the same database file.
#include "vlibc_list.h"
#include "internal/list_db.h"

extern "C" int VLIBCListDBSetHashPrefixed(const char* dbFile, const char* key, PSZLIST list)
{
    return vlibc::internal::ListDBStore(dbFile, "#", key, list);
}
