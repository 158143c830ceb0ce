// hash_to_file.cpp: writes a section header and the entries of a hash, in slot order, to
// an open stream with a line format such as "%s=%s\n".
#include <cstdio>

#include "vlibc_hash.h"
#include "helpers/errors.h"

extern "C" int VLIBCSzHashToFile(FILE* fp, const char* section, PSZHASH hash, const char* format)
{
    if (!format) format = "%s=%s\n";
    if (!fp || !VLIBCFileCheckFormat(format)) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (section && fprintf(fp, "[%s]\n", section) < 0) return VERR(VLIBC_ERR_WRITE_FAILED), -1;
    if (!hash) return 0;
    for (int i = 0; i < hash->slots; ++i) {
        const SZHASH_SLOT& slot = hash->table[i];
        if (!slot.key) continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (fprintf(fp, format, slot.key, slot.value) < 0) return VERR(VLIBC_ERR_WRITE_FAILED), -1;
#pragma GCC diagnostic pop
    }
    return 0;
}
