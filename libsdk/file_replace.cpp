// file_replace.cpp: whole-file replacement for the device library's writers (see
// file_replace.h).
#include "file_replace.h"

#include <cstring>

#include "helpers/file_rewrite.h"

namespace velmsdk {

// A missing file is created with createMode; commit is reached only after open and write both
// succeed.
bool ReplaceFile(const char* path, std::string_view content, int createMode)
{
    velm::base::FileRewrite rewrite;
    velm::base::FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = createMode;
    if (!rewrite.open(path, options)) return false;
    return rewrite.write(content) && rewrite.commit();
}

bool PlainWord(const char* value, size_t max, const char* extra)
{
    if (!value || !*value || strlen(value) > max) return false;
    for (const char* p = value; *p; ++p) {
        const bool alnum =
            (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        // Letters and digits are plain ASCII ranges; any other byte must appear in extra, so with
        // extra "_-" the value "lan_1" passes and "lan 1" fails.
        if (!alnum && !strchr(extra, *p)) return false;
    }
    return true;
}

} // namespace velmsdk
