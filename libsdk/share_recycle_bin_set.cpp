// share_recycle_bin_set.cpp: the per-share recycle-bin switch, stored as the share record's
// "recyclebin" item.
#include "helpers/errors.h"
#include "share_record.h"
#include "velm_share.h"
#include "vlibc_owners.h"

using namespace velm::base;

extern "C" int VELMShareRecycleBinSet(const char* name, int enable)
{
    if (!name) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // A name the database would refuse cannot have a record, so it reads as "no such share" (0
    // with the not-found error) rather than as a failure.
    if (!velmsdk::ShareNameValid(name)) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    vlibc::UniqueList record;
    const int found = velmsdk::ShareRecordRead(name, &record);
    // 0 (no such share or no database) and -1 are passed back unchanged.
    if (found <= 0) return found;
    const char* stored = velmsdk::ShareItemValue(record.get(), "name");
    if (!velmsdk::ShareItemSet(record, "recyclebin", enable ? "yes" : "no")) return -1;
    // The record is stored under its own "name" item, falling back to the caller's name when the
    // record has none.
    return velmsdk::ShareRecordStore(stored ? stored : name, record.get()) == 0 ? 1 : -1;
}
