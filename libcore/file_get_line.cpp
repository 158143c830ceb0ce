// file_get_line.cpp: reads the line of a plain text file that matches a pattern (the first,
// or the last with 0x1), without its newline.
#include <cstring>
#include <fcntl.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "internal/line_match.h"
#include "helpers/kv_line.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileGetLine(const char* file, const char* pattern, char* buffer, int bufferSize,
                                int flags)
{
    if (!file || !pattern || !buffer || bufferSize <= 0 || flags < 0)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueFd fd(open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    LineMatcher matcher;
    if (!matcher.init(pattern, flags)) return -1;

    LineReader reader(fd.get());
    int result = 0;
    std::string_view line;
    while (reader.next(line)) {
        if (!matcher.matches(line)) continue;
        // Each match starts from a zeroed buffer: a later line that does not fit leaves
        // only zeros, never a mix of two lines.
        memset(buffer, 0, static_cast<size_t>(bufferSize));
        std::string_view text = kv::Chomp(line);
        result = text.size() + 1 > static_cast<size_t>(INT32_MAX)
                     ? INT32_MAX
                     : static_cast<int>(text.size() + 1);
        if (result <= bufferSize) memcpy(buffer, text.data(), text.size());
        if (!(flags & VLIBC_LINE_LAST)) break;
    }
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), -1;
    if (result > bufferSize) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    if (result == 0) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    return result;
}
