// list_db_set.cpp: stores a string list as the record of its upper-cased key in a hash
// database file (created when missing), replacing an older record.
#include "vlibc_list.h"
#include "internal/list_db.h"

extern "C" int VLIBCListDBSet(const char* dbFile, const char* key, PSZLIST list)
{
    return vlibc::internal::ListDBStore(dbFile, "", key, list);
}
