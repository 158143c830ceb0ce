// share_path_get.cpp: the folder path of a share, for callers that need nothing else.
#include <cstring>

#include "helpers/errors.h"
#include "velm_share.h"

extern "C" int VELMSharePathGet(const char* name, char* buffer, int bufferSize)
{
    if (!name || !buffer || bufferSize < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    VELMSHARE share;
    const int found = VELMShareGet(name, &share);
    if (found <= 0) return found;
    const size_t length = strlen(share.path);
    if (length >= static_cast<size_t>(bufferSize)) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    memcpy(buffer, share.path, length + 1);
    return static_cast<int>(length) + 1;
}
