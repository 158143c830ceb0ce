// file_enum_dir.cpp: appends the names of a directory's entries to a string list: its
// directories (0x40), its regular files and links to them (0x80), or both, optionally only
// the names that match a pattern under the line-match flags; in the directory's own order.
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "vlibc.h"
#include "helpers/errors.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

constexpr size_t kPathMax = 4095;

} // namespace

extern "C" int VLIBCFileEnumDir(const char* dir, const char* pattern, PSZLIST* list, int flags)
{
    if (!dir || !list || !*list || flags < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::unique_ptr<DIR, DirCloser> stream(opendir(dir));
    if (!stream) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    if (!(flags & (VLIBC_ENUM_DIR | VLIBC_ENUM_FILE))) flags |= VLIBC_ENUM_DIR | VLIBC_ENUM_FILE;

    std::string path;
    while (const dirent* entry = readdir(stream.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        path.assign(dir).append("/").append(name);
        if (path.size() > kPathMax) continue; // a cut path would name another file
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        bool wanted = ((flags & VLIBC_ENUM_DIR) && S_ISDIR(st.st_mode)) ||
                      ((flags & VLIBC_ENUM_FILE) && S_ISREG(st.st_mode));
        if (!wanted) continue;
        if (pattern && !VLIBCFileLineMatch(entry->d_name, pattern, flags)) continue;
        if (VLIBCSzListPush(list, entry->d_name) < 0) return -1;
    }
    return (*list)->count;
}
