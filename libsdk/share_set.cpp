// share_set.cpp: creates a share or replaces the one of the same name. Items of keys this
// library does not know are kept, so newer fields survive an older writer.
#include <cstring>

#include "helpers/errors.h"
#include "share_record.h"
#include "velm_share.h"
#include "vlibc_owners.h"

using namespace velm::base;

extern "C" int VELMShareSet(const VELMSHARE* share)
{
    if (!share || !velmsdk::ShareNameValid(share->name) ||
        strnlen(share->path, sizeof share->path) >= sizeof share->path || share->path[0] != '/' ||
        strnlen(share->comment, sizeof share->comment) >= sizeof share->comment)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    vlibc::UniqueList record;
    if (velmsdk::ShareRecordRead(share->name, &record) < 0) return -1;
    if (!record) record.reset(VLIBCSzListAlloc(0));
    if (!record) return -1;
    if (!velmsdk::ShareItemSet(record, "name", share->name) ||
        !velmsdk::ShareItemSet(record, "path", share->path) ||
        !velmsdk::ShareItemSet(record, "comment", share->comment) ||
        !velmsdk::ShareItemSet(record, "recyclebin", share->recycleBin ? "yes" : "no"))
        return -1;
    return velmsdk::ShareRecordStore(share->name, record.get()) == 0 ? 1 : -1;
}
