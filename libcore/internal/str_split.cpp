// str_split.cpp: splitting at delimiter characters into a string list (see str_split.h).
#include "internal/str_split.h"

#include <string>
#include <string_view>

#include "helpers/errors.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

int SplitToList(const char* str, const char* delims, PSZLIST* list, bool keepEmpty)
{
    if (!str || !delims || !list || !*list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string_view rest(str), separators(delims);
    std::string token;
    int count = 0;
    for (;;) {
        size_t end = rest.find_first_of(separators);
        std::string_view piece = rest.substr(0, end);
        if (keepEmpty || !piece.empty()) {
            token.assign(piece);
            if (VLIBCSzListPush(list, token.c_str()) < 0) return -1;
            ++count;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return count;
}

} // namespace vlibc::internal
