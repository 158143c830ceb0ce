// kv_read.cpp: one key's value from a key/value file (see kv_read.h); the line rules are
// those of kv_line.h.
#include "helpers/kv_read.h"

#include <fcntl.h>

#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "vlibc_err.h"

namespace vlibc::internal {

namespace {

// Whether the line can be a line of `key`: before a key only leading "=", white space and one
// opening quote may stand. Lines that merely contain the key's text elsewhere are passed
// over without being parsed.
bool KeyCanStartLine(std::string_view line, std::string_view key)
{
    size_t at = 0;
    while (at < line.size() && line[at] == '=')
        ++at;
    while (at < line.size() && kv::kTrimSet.find(line[at]) != std::string_view::npos)
        ++at;
    std::string_view rest = line.substr(at);
    return rest.starts_with(key) || (rest.starts_with('"') && rest.substr(1).starts_with(key));
}

} // namespace

int ReadKeyValue(const char* file, const char* key, int flags, std::string* value, int* code)
{
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return *code = VLIBC_ERR_OPEN_FAILED, -1;
    const bool lastMatch = flags & 1;
    LineReader reader(fd.get());
    bool found = false;
    std::string_view line;
    while (reader.nextContaining(key, line)) {
        if (!KeyCanStartLine(line, key)) continue;
        auto pair = kv::ParseLine(line);
        if (!pair || pair->key != key) continue;
        if (pair->value) {
            value->assign(*pair->value);
            found = true;
        }
        if (!lastMatch) break;
    }
    if (reader.failed()) return *code = VLIBC_ERR_READ_FAILED, -1;
    if (!found) return *code = VLIBC_ERR_NOT_FOUND, 0;
    return 1;
}

} // namespace vlibc::internal
