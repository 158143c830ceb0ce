// file_read_lines.cpp: appends the lines of a file to a string list, each with its newline,
// in pieces of at most 1023 characters: the form callers that walk a file line by line in
// fixed buffers expect.
#include <algorithm>
#include <fcntl.h>
#include <string>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"

using namespace velm::base;

namespace {
constexpr size_t kPieceMax = 1023;
} // namespace

extern "C" int VLIBCFileReadLines(const char* file, PSZLIST* list)
{
    if (!file || !list || !*list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueFd fd(open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    LineReader reader(fd.get());
    std::string piece;
    std::string_view line;
    while (reader.next(line)) {
        // A longer line continues in further items, its newline in the last one.
        while (!line.empty()) {
            size_t n = std::min(line.size(), kPieceMax);
            piece.assign(line.data(), n);
            line.remove_prefix(n);
            if (VLIBCSzListPush(list, piece.c_str()) < 0) return -1;
        }
    }
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), -1;
    return 0;
}
