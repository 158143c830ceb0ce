// file_set_key_value.cpp: sets one key of a key/value file through the atomic rewrite: the
// first line of the key is replaced in place, later ones are dropped, a new key is appended.
// A file that already holds the key once, on exactly the line the format gives, is not
// rewritten: settings re-applied at every start-up cost no flash write when unchanged.
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/unique.h"
#include "vlibc.h"

#include <fcntl.h>

using namespace velm::base;

namespace {

// True when `file` holds `key` on exactly one line, and that line is `line`: one read, no
// temporary file. Any doubt (no file, a read error) is false, and the rewrite decides.
bool AlreadyHolds(const char* file, const char* key, std::string_view line)
{
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    LineReader reader(fd.get());
    int lines = 0;
    bool candidate = false;
    std::string_view bytes;
    while (reader.nextStretch(key, bytes, candidate, kv::kKeyHits)) {
        if (!candidate || kv::KeyOf(bytes) != key) continue;
        if (++lines > 1 || bytes != line) return false;
    }
    return !reader.failed() && lines == 1;
}

} // namespace

extern "C" int VLIBCFileSetKeyValue(const char* file, const char* key, const char* value,
                                    const char* format)
{
    if (!file || !key || !value) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!format) format = "%s=%s\n";
    const std::string line = kv::FormatKeyValue(format, key, value);
    if (AlreadyHolds(file, key, line)) return 1;

    // A missing file is created with the new line and the mode a plain create would give;
    // it appears through the rename, complete.
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = FileRewrite::kDefaultCreateMode;
    if (!rewrite.open(file, options)) return -1;

    // The file goes through in stretches: runs of lines without the key's text (at a place
    // where a key can begin) are copied in one write each; only the other lines are parsed.
    LineReader& reader = rewrite.reader();
    bool written = false;
    bool candidate = false;
    std::string_view bytes;
    while (reader.nextStretch(key, bytes, candidate, kv::kKeyHits)) {
        if (candidate && kv::KeyOf(bytes) == key) {
            if (!written && !rewrite.write(line)) return -1;
            written = true;
            continue;
        }
        if (!rewrite.write(bytes)) return -1;
    }
    if (rewrite.readFailed()) return -1;
    if (!written) {
        if (reader.sawLine() && !reader.lastEndedWithNewline() && !rewrite.write("\n")) return -1;
        if (!rewrite.write(line)) return -1;
    }
    return rewrite.commit() ? 1 : -1;
}
