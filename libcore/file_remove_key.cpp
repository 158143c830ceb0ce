// file_remove_key.cpp: deletes every line of a key/value file whose key matches. Other
// programs read these files while we write them, so the change goes through the one atomic
// rewrite and readers see either the old file or the new one. A file without the key (the
// usual case at a start-up that removes retired keys again) is read once and not rewritten.
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/unique.h"
#include "vlibc.h"

#include <fcntl.h>

using namespace velm::base;

namespace {

// False only when `file` was read whole and no line has `key`; in any doubt the rewrite
// decides (and reports).
bool MayHoldKey(const char* file, const char* key)
{
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return true;
    LineReader reader(fd.get());
    for (std::string_view line : LineReader::Lines(reader))
        if (kv::KeyMatches(line, key)) return true;
    return reader.failed();
}

} // namespace

extern "C" int VLIBCFileRemoveKey(const char* file, const char* key)
{
    if (!file || !key) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!MayHoldKey(file, key)) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.quietOpenFailure = true; // a missing file fails without touching the error state
    if (!rewrite.open(file, options)) return -1;

    int removed = 0;
    for (std::string_view line : rewrite.lines()) {
        if (kv::KeyMatches(line, key)) {
            ++removed;
            continue;
        }
        if (!rewrite.write(line)) return -1;
    }
    if (rewrite.readFailed()) return -1;
    if (removed == 0) return VERR(VLIBC_ERR_NOT_FOUND), 0; // the temporary file is discarded
    return rewrite.commit() ? removed : -1;
}
