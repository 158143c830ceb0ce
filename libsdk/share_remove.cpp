// share_remove.cpp: deletes a share's record from the share database.
#include <string>
#include <sys/stat.h>

#include "helpers/caseless.h"
#include "helpers/errors.h"
#include "helpers/record_db.h"
#include "share_record.h"
#include "velm_share.h"

using namespace velm::base;

extern "C" int VELMShareRemove(const char* name)
{
    if (!name) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    struct stat st;
    // A name the database refuses and a missing database both mean "no such share": 0, not -1.
    if (!velmsdk::ShareNameValid(name) || stat(VELM_SHARE_DB, &st) != 0)
        return VERR(VLIBC_ERR_NOT_FOUND), 0;
    std::string upper;
    // Records are keyed by the upper-cased name, the same form ShareRecordStore uses.
    if (!CaselessUpperUtf8(name, &upper)) return -1;
    RecordDb db;
    if (!db.open(VELM_SHARE_DB, O_RDWR)) return -1;
    const int removed = db.remove(upper);
    // 0 (no such record) and -1 return before close; a removal reports 1 only when close succeeds.
    if (removed <= 0) return removed;
    return db.close() ? 1 : -1;
}
