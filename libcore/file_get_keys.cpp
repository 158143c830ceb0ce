// file_get_keys.cpp: loads the keys of a key/value file (all of them, or the wanted ones)
// into a string hash, with a caller-chosen set of key/value delimiters.
#include <fcntl.h>
#include <string>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "vlibc.h"
#include "vlibc_owners.h"

using namespace velm::base;

extern "C" int VLIBCFileGetKeys(const char* file, PSZLIST wanted, PSZHASH* hash,
                                const char* delimiters)
{
    if (!file || !hash || !*hash) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!delimiters || !*delimiters) delimiters = "=";

    // With wanted keys, the working list holds those not found yet; the first occurrence of
    // each wins and reading stops when none is left.
    vlibc::UniqueList pending;
    const bool filtered = wanted && wanted->count > 0;
    if (filtered) {
        pending.reset(VLIBCSzListAlloc(0));
        if (!pending) return -1;
        if (!VLIBCSzListOr(HandleRef(pending), wanted, 0)) {
            VLOG(LOG_ERR, "VLIBCSzListOr() failed!! velmerr=[0x%04X]", VLIBCErrGet());
            return -1;
        }
    }

    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    LineReader reader(fd.get());
    std::string key, value;
    std::string_view line;
    while (reader.next(line)) {
        auto pair = kv::ParseLine(line, delimiters);
        if (!pair || !pair->delimited || pair->key.empty()) continue;
        key.assign(pair->key);
        int index = -1;
        if (filtered && (index = VLIBCSzListFind(pending.get(), key.c_str())) < 0) continue;
        value.assign(pair->value.value_or(std::string_view{}));
        if (VLIBCSzHashSetValue(hash, key.c_str(), value.c_str()) < 0) return -1;
        if (filtered) {
            VLIBCSzListRemove(pending.get(), index);
            if (pending->count == 0) break;
        }
    }
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), -1;
    return (*hash)->count;
}
