// file_get_section.cpp: loads the entries of one section of a sectioned file into a string
// hash. The section runs from its header to the next line that starts with "[".
#include <fcntl.h>
#include <string>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VLIBCFileGetSection(const char* file, const char* section, PSZHASH* hash)
{
    if (!file || !section || !hash || !*hash) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;

    LineReader reader(fd.get());
    std::string_view line;
    bool inside = false;
    std::string key, value;
    while (reader.next(line)) {
        if (!inside) {
            inside = kv::IsHeaderOf(kv::Chomp(line), section);
            continue;
        }
        if (line.front() == '[') break;
        // Lines without "=" or with an empty key are not entries; comment markers get no
        // special treatment (a "#k=v" line loads with its marker as part of the key). A key
        // holding a NUL byte is no entry either, as a header holding one is no header: cut at
        // the NUL it would come back from a rewrite as another key than the one it was read as.
        auto pair = kv::SplitEntry(line);
        if (!pair || pair->key.find('\0') != std::string_view::npos) continue;
        key.assign(pair->key);
        value.assign(*pair->value);
        if (VLIBCSzHashSetValue(hash, key.c_str(), value.c_str()) < 0) return -1;
    }
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), -1;
    return (*hash)->count;
}
