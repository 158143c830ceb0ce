// share_get.cpp: one share of the share database by name, any case. Callers tell a share
// that does not exist (0, 0x2000) from a database they cannot read (-1).
#include "internal/errors.h"
#include "share_record.h"
#include "velm_share.h"

using namespace vlibc::internal;

extern "C" int VELMShareGet(const char* name, PVELMSHARE share)
{
    if (!name || !share) return VERR(0x0D00), -1;
    if (!velmsdk::ShareNameValid(name)) return VERR(0x2000), 0; // no share can have it
    UniqueList record;
    const int found = velmsdk::ShareRecordRead(name, &record);
    if (found <= 0) return found;
    return velmsdk::ShareFromRecord(record.get(), share) ? 1 : -1;
}
