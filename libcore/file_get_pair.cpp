// file_get_pair.cpp: loads every key=value line of a file into a string hash, split at the
// first "=" with key and value read as the key/value files read them; a later line of the
// same key wins.
#include <fcntl.h>
#include <string>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"

using namespace velm::base;

extern "C" int VLIBCFileGetPair(const char* file, PSZHASH* hash)
{
    if (!file || !hash || !*hash) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueFd fd(open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    LineReader reader(fd.get());
    std::string key, value;
    std::string_view line;
    while (reader.next(line)) {
        if (kv::IsComment(line)) continue;
        auto pair = kv::SplitEntry(line); // none without "=" or with an empty key
        if (!pair) continue;
        key.assign(pair->key);
        value.assign(pair->value.value_or(std::string_view{}));
        if (VLIBCSzHashSetValue(hash, key.c_str(), value.c_str()) < 0) return -1;
    }
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), -1;
    return (*hash)->count;
}
