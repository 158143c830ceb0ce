// kv_read.cpp: one key's value from a key/value file (see kv_read.h); the line rules are
// those of kv_line.h.
#include "helpers/kv_read.h"

#include <fcntl.h>

#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/error_codes.h"

namespace velm::base {

int ReadKeyValue(const char* file, const char* key, int flags, const ValueSink& take, int* code)
{
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return *code = VLIBC_ERR_OPEN_FAILED, -1;
    const bool lastMatch = flags & 1;
    LineReader reader(fd.get());
    bool found = false;
    std::string_view line;
    // Only lines where the key's text stands where a key can begin are parsed.
    while (reader.nextContaining(key, line, kv::kKeyHits)) {
        auto pair = kv::ParseLine(line);
        if (!pair || pair->key != key) continue;
        if (pair->value) {
            take(*pair->value);
            found = true;
        }
        if (!lastMatch) break;
    }
    if (reader.failed()) return *code = VLIBC_ERR_READ_FAILED, -1;
    if (!found) return *code = VLIBC_ERR_NOT_FOUND, 0;
    return 1;
}

} // namespace velm::base
