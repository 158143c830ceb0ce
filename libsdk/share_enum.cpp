// share_enum.cpp: the names of all shares, as created, sorted so that callers walk the
// shares in the same order at every run.
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "helpers/errors.h"
#include "helpers/record_db.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "share_record.h"
#include "velm_share.h"

using namespace velm::base;

extern "C" int VELMShareEnum(PSZLIST* list)
{
    if (!list || !*list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    struct stat st;
    if (stat(VELM_SHARE_DB, &st) != 0)
        return errno == ENOENT ? 0 : (VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1);
    RecordDb db;
    if (!db.open(VELM_SHARE_DB, O_RDONLY)) return -1;
    std::vector<std::string> names;
    std::string key, record;
    for (int rc = db.next(true, &key, &record); rc != 0; rc = db.next(false, &key, &record)) {
        if (rc < 0) return -1;
        if (!key.empty() && key[0] == '#') continue; // records of another kind
        vlibc::UniqueList items(VLIBCListDBUnpack(record.data(), static_cast<int>(record.size())));
        if (!items) return -1;
        const char* name = velmsdk::ShareItemValue(items.get(), "name");
        if (name && *name) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (VLIBCSzListPush(list, name.c_str()) < 0) return -1;
    return static_cast<int>(names.size());
}
