// file_line_match.cpp: whether one line matches a pattern under the line edits' flags, for
// callers that read lines themselves.
#include <new>

#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/line_match.h"

extern "C" int VLIBCFileLineMatch(const char* line, const char* pattern, int flags)
{
    if (!line || !pattern || flags < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    try {
        vlibc::internal::LineMatcher matcher;
        if (!matcher.init(pattern, flags)) return 0;
        return matcher.matches(line) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return VERR(VLIBC_ERR_OUT_OF_MEMORY), 0;
    }
}
