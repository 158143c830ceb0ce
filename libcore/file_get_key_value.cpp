// file_get_key_value.cpp: reads the value of one key of a key/value file. The appliance's
// scripts write these files too; the line rules are those of kv_line.h.
#include <cstring>
#include <fcntl.h>
#include <string>

#include "internal/errors.h"
#include "internal/file_rewrite.h"
#include "internal/kv_line.h"
#include "vlibc.h"

using namespace vlibc::internal;

extern "C" int VLIBCFileGetKeyValue(const char* file, const char* key, char* buffer, int bufferSize,
                                    int flags)
{
    if (!file || !key || flags < 0 || (!buffer && bufferSize != 0)) return VERR(0x0D00), -1;
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(0x0900), -1;

    // First-match mode stops at the first line of the key (one without a value makes the
    // key absent); last-match mode keeps the last line of the key that has a value.
    const bool lastMatch = flags & 1;
    LineReader reader(fd.get());
    std::string value;
    bool found = false;
    std::string_view line;
    while (reader.nextContaining(key, line)) {
        auto pair = kv::ParseLine(line);
        if (!pair || pair->key != key) continue;
        if (pair->value) {
            value.assign(*pair->value);
            found = true;
        }
        if (!lastMatch) break;
    }
    if (reader.failed()) return VERR(0x0A00), -1;
    if (!found) return VERR(0x2000), 0;

    const int needed = static_cast<int>(value.size()) + 1;
    if (buffer) {
        if (needed > bufferSize) return VERR(0x0100), -1; // the buffer stays as it was
        std::memcpy(buffer, value.c_str(), value.size() + 1);
    }
    return needed;
}
