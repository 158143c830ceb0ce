// lunbkp_task_get.cpp: VELMLunBkpTaskGet, one LUN backup task read from its section (see
// velm_lunbkp.h).
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <cstdio>
#include <cstring>

#include "velm_lunbkp.h"
#include "vlibc.h"

using namespace velm::base;

namespace {

// Copies the value stored under `key` into the fixed array, cut to N-1 characters and always
// terminated; a key missing from the section leaves the field an empty string.
template <size_t N> void CopyValue(PSZHASH hash, const char* key, char (&field)[N])
{
    const char* value = VLIBCSzHashGetValue(hash, key);
    snprintf(field, N, "%s", value ? value : "");
}

} // namespace

extern "C" int VELMLunBkpTaskGet(const char* file, const char* task, PVELM_LUNBKP_TASK conf)
{
    if (!task || !*task || !conf) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!file) file = VELM_LUNBKP_TASK_CONF;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(1024));
    if (!hash) return -1;
    // The section's keys and values land in `hash`: a negative count is a read failure, and zero
    // means no section named `task`, which returns 0 with not-found recorded and `conf` left
    // untouched.
    int count = VLIBCFileGetSection(file, task, HandleRef(hash));
    if (count < 0) return -1;
    if (count == 0) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    // Zeroing the whole record first means every field not filled below stays zero.
    memset(conf, 0, sizeof *conf);
    // The task's name is the section name itself, cut to fit `conf->name`.
    snprintf(conf->name, sizeof conf->name, "%s", task);
    CopyValue(hash.get(), "bkp_server", conf->bkp_server);
    CopyValue(hash.get(), "bkp_ip", conf->bkp_ip);
    CopyValue(hash.get(), "dest_type", conf->dest_type);
    CopyValue(hash.get(), "full_path", conf->full_path);
    return 1;
}
