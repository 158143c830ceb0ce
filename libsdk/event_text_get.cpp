// event_text_get.cpp: VELMEventTextGet, the event text catalogue (see velm_event.h). The log
// conversion asks for one text per record, and the records of one log mostly come from a
// few sections, so the last section is kept loaded; a changed catalogue file (other inode,
// size or time) is loaded again.
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "velm_event.h"
#include "vlibc.h"

namespace {

using namespace velm::base;

struct SectionCache {
    std::string file;
    std::string section;
    struct stat st {};
    vlibc::UniqueHash hash;
};

SectionCache& Cache()
{
    static SectionCache cache;
    return cache;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Loads `section` of `file` into the cache unless it is the cached one. False on failure.
bool LoadSection(const std::string& file, const std::string& section, const struct stat& st)
{
    SectionCache& cache = Cache();
    if (cache.hash && cache.file == file && cache.section == section && SameFile(cache.st, st))
        return true;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(1024));
    if (!hash) return false;
    if (VLIBCFileGetSection(file.c_str(), section.c_str(), HandleRef(hash)) < 0) return false;
    if (hash->count == 0)
        VLOG(LOG_ERR, "section %s not found in %s", section.c_str(), file.c_str());
    cache.file = file;
    cache.section = section;
    cache.st = st;
    cache.hash = std::move(hash);
    return true;
}

// The text with "@1".."@4" replaced in one pass.
std::string Fill(const char* text, const char* const params[4])
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '@' && p[1] >= '1' && p[1] <= '4') {
            const char* param = params ? params[p[1] - '1'] : nullptr;
            if (param) out += param;
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}

} // namespace

extern "C" int VELMEventTextGet(const char* lang, unsigned long id, const char* const params[4],
                                char** text)
{
    if (!lang || !*lang || strchr(lang, '/') || !text) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    *text = nullptr;
    std::string file = std::string(VELM_EVENT_TEXT_DIR) + lang + "/events";
    char section[32], key[32];
    snprintf(section, sizeof section, "%lX", id & ~0xFFFFFUL);
    snprintf(key, sizeof key, "%lX", id);

    struct stat st;
    if (stat(file.c_str(), &st) != 0) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1;
    if (!LoadSection(file, section, st)) return -1;
    SectionCache& cache = Cache();
    const char* found = VLIBCSzHashGetValue(cache.hash.get(), key);
    if (!found) {
        VLOG(LOG_ERR, "event %s not found in %s", key, file.c_str());
        // Remembered as empty, so that the next record of this id is not looked for again.
        VLIBCSzHashSetValue(HandleRef(cache.hash), key, "");
        return VERR(VLIBC_ERR_NOT_FOUND), 0;
    }
    if (!*found) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    std::string filled = Fill(found, params);
    *text = strdup(filled.c_str());
    if (!*text) return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
    return static_cast<int>(filled.size());
}
