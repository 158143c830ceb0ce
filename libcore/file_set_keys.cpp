// file_set_keys.cpp: sets many keys and deletes others in one atomic rewrite of a key/value
// file. The inputs are consumed: a key written in place leaves the hash, so a later line of
// the same key is kept as it is; a key whose line was deleted leaves the removal hash.
// Keys not found in the file are appended in the hash's slot order.
#include <string>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VLIBCFileSetKeys(const char* file, PSZHASH hash, PSZHASH removal, const char* format)
{
    if (!file) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!format) format = "%s=%s\n";

    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true; // a missing file reads as empty
    options.createMode = 0644;
    if (!rewrite.open(file, options)) return -1;

    int changed = 0;
    std::string key;
    for (std::string_view line : rewrite.lines()) {
        auto lineKey = kv::KeyOfTrimmed(line);
        if (!lineKey) {
            if (!rewrite.write(line)) return -1;
            continue;
        }
        key.assign(*lineKey);
        if (removal && VLIBCSzHashGetValue(removal, key.c_str())) {
            if (!VLIBCSzHashRemoveKey(removal, key.c_str())) {
                VLOG(LOG_ERR, "VLIBCSzHashRemoveKey() szKey=%s", key.c_str());
                return -1;
            }
            ++changed;
            continue;
        }
        const char* value = hash ? VLIBCSzHashGetValue(hash, key.c_str()) : nullptr;
        if (!value) {
            if (!rewrite.write(line)) return -1;
            continue;
        }
        if (!rewrite.printKeyValue(format, key.c_str(), value)) {
            std::string_view text = kv::Chomp(line);
            VLOG(LOG_ERR, "VLIBILineKeyMoveHash2File() failed! szBuf=%.*s, szFormat=%s",
                 static_cast<int>(text.size()), text.data(), format);
            return -1;
        }
        if (!VLIBCSzHashRemoveKey(hash, key.c_str())) {
            VLOG(LOG_ERR, "VLIBCSzHashRemoveKey() szKey=%s", key.c_str());
            return -1;
        }
        ++changed;
    }
    if (rewrite.readFailed()) return -1;

    if (hash && hash->count > 0) {
        // A last line without "\n" is ended first, so that the appended keys do not run
        // into its value.
        const LineReader& reader = rewrite.reader();
        if (reader.sawLine() && !reader.lastEndedWithNewline() && !rewrite.write("\n")) return -1;
        for (int slot = 0; slot < hash->slots; ++slot) {
            const SZHASH_SLOT& entry = hash->table[slot];
            if (!entry.key || !*entry.key) continue;
            if (!rewrite.printKeyValue(format, entry.key, entry.value)) return -1;
            ++changed;
        }
    }
    return rewrite.commit() ? changed : -1;
}
