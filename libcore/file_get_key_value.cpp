// file_get_key_value.cpp: reads the value of one key of a key/value file. The appliance's
// scripts write these files too; the line rules are those of kv_line.h.
#include <cstring>
#include <string>

#include "helpers/errors.h"
#include "helpers/kv_read.h"
#include "vlibc.h"

extern "C" int VLIBCFileGetKeyValue(const char* file, const char* key, char* buffer, int bufferSize,
                                    int flags)
{
    if (!file || !key || flags < 0 || (!buffer && bufferSize != 0))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // First match: the value goes from the reader's buffer straight into the caller's.
    // Last match: a later line may still fail to fit, which must leave the buffer as it
    // was, so the current value is held until the end.
    const bool lastMatch = flags & 1;
    std::string held;
    size_t length = 0;
    bool copied = true;
    auto take = [&](std::string_view value) {
        length = value.size();
        if (lastMatch) {
            held.assign(value);
        } else if (buffer && bufferSize > 0 && length < static_cast<size_t>(bufferSize)) {
            std::memcpy(buffer, value.data(), length);
            buffer[length] = '\0';
        } else {
            copied = false;
        }
    };
    int code = 0;
    int found = velm::base::ReadKeyValue(file, key, flags, take, &code);
    if (found <= 0) return VERR(code), found;

    const int needed = static_cast<int>(length) + 1;
    if (buffer) {
        if (needed > bufferSize || !copied)
            return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1; // the buffer stays as it was
        if (lastMatch) std::memcpy(buffer, held.c_str(), length + 1);
    }
    return needed;
}
