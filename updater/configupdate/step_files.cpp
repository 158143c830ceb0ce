// step_files.cpp: file operations of the migration steps (see step_files.h).
#include "step_files.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "helpers/change_guard.h"
#include "helpers/command.h"

using velm::base::BeforeChange;

namespace step_files {

namespace {

// Walk callback: with FTW_DEPTH each directory comes after its entries, so it is already empty
// when removed; an entry already gone counts as removed.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

// A change the guard refuses is reported as false with errno EIO.
bool Guard(const std::string& path)
{
    if (BeforeChange(path.c_str())) return true;
    errno = EIO;
    return false;
}

} // namespace

bool RemoveFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return errno = EISDIR, false;
    return Guard(path) && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

bool MakeDirs(const std::string& path, mode_t mode)
{
    struct stat st {};
    // Parents are made first, deepest call first: "/a/b" makes "/a" and then "/a/b"; the root
    // itself is never made.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash), mode))
        return false;
    if (!Guard(path)) return false;
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    // Needed because mkdir's mode is masked by the umask; this also covers a directory created
    // meanwhile (EEXIST).
    return ::chmod(path.c_str(), mode) == 0; // whatever the umask
}

bool RemoveTree(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!Guard(path)) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // FTW_PHYS removes links without following them; a failing entry stops the walk.
    return ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool MovePath(const std::string& from, const std::string& to)
{
    if (!Guard(from) || !Guard(to)) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only a move across file systems (EXDEV) falls back to "/bin/mv".
    if (errno != EXDEV) return false;
    const auto outcome = velm::base::RunCommand({"/bin/mv", "--", from, to}, {.quiet = true});
    return outcome.succeeded() || (errno = EIO, false);
}

} // namespace step_files
