// list_join.cpp: joins the items with a separator into a caller's malloc'd buffer,
// growing it when short. The result is the size needed: the string length plus the
// separator length plus one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vlibc_list.h"
#include "helpers/errors.h"

extern "C" int VLIBCSzListJoin(PSZLIST list, const char* sep, char** buffer, int* size)
{
    if (!list || !sep || !buffer || !*buffer || !size || *size < 0) {
        VLOG(LOG_ERR, "Parameter error");
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    }
    if (list->count == 0) return 0;
    const size_t sepLen = strlen(sep);
    size_t need = 1;
    for (int i = 0; i < list->count; ++i)
        need += strlen(list->items[i]) + sepLen;
    if (need > static_cast<size_t>(INT32_MAX)) {
        VLOG(LOG_ERR, "Out of memory!!");
        return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
    }
    if (static_cast<size_t>(*size) < need) {
        char* grown = static_cast<char*>(realloc(*buffer, need));
        if (!grown) {
            VLOG(LOG_ERR, "Out of memory!!");
            return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
        }
        *buffer = grown;
        *size = static_cast<int>(need);
    }
    memset(*buffer, 0, static_cast<size_t>(*size));
    char* at = *buffer;
    for (int i = 0; i < list->count; ++i) {
        const size_t len = strlen(list->items[i]);
        memcpy(at, list->items[i], len);
        at += len;
        memcpy(at, sep, sepLen);
        at += sepLen;
    }
    *(at - sepLen) = '\0'; // cut the last separator
    return static_cast<int>(need);
}
