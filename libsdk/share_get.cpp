// share_get.cpp: one share of the share database by name, any case. Callers tell a share
// that does not exist (0, 0x2000) from a database they cannot read (-1).
#include "helpers/errors.h"
#include "share_record.h"
#include "velm_share.h"
#include "vlibc_owners.h"

using namespace velm::base;

extern "C" int VELMShareGet(const char* name, PVELMSHARE share)
{
    if (!name || !share) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!velmsdk::ShareNameValid(name)) return VERR(VLIBC_ERR_NOT_FOUND), 0; // no share can have it
    vlibc::UniqueList record;
    const int found = velmsdk::ShareRecordRead(name, &record);
    if (found <= 0) return found;
    return velmsdk::ShareFromRecord(record.get(), share) ? 1 : -1;
}
