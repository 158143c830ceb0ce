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
    std::string value;
    int code = 0;
    int found = vlibc::internal::ReadKeyValue(file, key, flags, &value, &code);
    if (found <= 0) return VERR(code), found;

    const int needed = static_cast<int>(value.size()) + 1;
    if (buffer) {
        if (needed > bufferSize)
            return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1; // the buffer stays as it was
        std::memcpy(buffer, value.c_str(), value.size() + 1);
    }
    return needed;
}
