// file_enum_section.cpp: lists the section names of a sectioned file, in file order. The
// name is the text between the header's first "[" and its last "]", not trimmed inside.
// A name holding a NUL byte is not listed: no caller can pass it back through a C string,
// so get, set and remove can never match it, and cut at the NUL it would name another
// section.
#include <fcntl.h>
#include <string>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VLIBCFileEnumSection(const char* file, PSZLIST* list)
{
    if (!file || !list || !*list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;

    constexpr size_t kHeaderMax = 1023; // the contract's 1024-byte header buffer
    LineReader reader(fd.get());
    std::string_view line;
    std::string name;
    while (reader.next(line)) {
        if (!kv::IsSectionHeader(line)) continue;
        if (kv::Chomp(line).size() > kHeaderMax) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
        std::string_view text = kv::Clean(line);
        size_t open = text.find('['), close = text.rfind(']');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            continue;
        name.assign(text.substr(open + 1, close - open - 1));
        if (name.find('\0') != std::string::npos) continue;
        if (VLIBCSzListPush(list, name.c_str()) < 0) return -1;
    }
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), -1;
    return (*list)->count;
}
