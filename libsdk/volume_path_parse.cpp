// volume_path_parse.cpp: the kind and number of a volume from its mount-point path. The
// prefixes are tested longest-meaning first, so "/volumeX1" is never internal volume 1.
#include "helpers/errors.h"

#include <cstdlib>
#include <cstring>

#include "velm_volume.h"

namespace {

// Digits up to the end of the path or a "/": the volume number; anything else is no
// volume path.
bool ParseStrictNumber(const char* rest, int* number)
{
    const char* p = rest;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p != '\0' && *p != '/') return false;
    *number = atoi(rest);
    return true;
}

} // namespace

extern "C" int volume_path_parse(const char* path, VOLUME_PATH_INFO* info)
{
    if (!path || !info) {
        VERR(VLIBC_ERR_INVALID_ARGUMENT);
        return -1;
    }
    struct Prefix {
        const char* text;
        int kind;
        bool strict;
    };
    static const Prefix prefixes[] = {
        {"/volumeX", VOLUME_KIND_EXPANSION, true},
        {"/volumeUSB", VOLUME_KIND_USB, false},
        {"/volumeSATA", VOLUME_KIND_SATA, false},
        {"/volume", VOLUME_KIND_INTERNAL, true},
    };
    for (const Prefix& prefix : prefixes) {
        size_t len = strlen(prefix.text);
        if (strncmp(path, prefix.text, len) != 0) continue;
        int number = 0;
        if (prefix.strict) {
            if (!ParseStrictNumber(path + len, &number)) break;
        } else {
            number = atoi(path + len);
        }
        info->number = number;
        info->kind = prefix.kind;
        return 1;
    }
    VLOG(LOG_DEBUG, "NOT supported volume path: %s", path);
    return 0;
}
