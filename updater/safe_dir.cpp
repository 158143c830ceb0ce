// safe_dir.cpp: link-safe writes on the staging volume and in the update directory (see
// safe_dir.h).
#define VLOG_MODULE "updater"
#include "safe_dir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/errors.h"

namespace updt {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsDirAt(int dir, const char* name)
{
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Copies the tree `from` of `fromDir` to the fresh name `to` of `toDir`.
bool CopyTreeAt(int fromDir, const char* from, int toDir, const char* to)
{
    struct stat st;
    if (fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        UniqueFd in(openat(fromDir, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd out(openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            st.st_mode & 0777));
        return in && out && CopyFd(in.get(), out.get()) && fsync(out.get()) == 0;
    }
    if (!S_ISDIR(st.st_mode)) return true; // links and special files are not carried over
    if (mkdirat(toDir, to, 0700) != 0) return false;
    UniqueFd src(openat(fromDir, from, kDirFlags));
    UniqueFd dst(openat(toDir, to, kDirFlags));
    if (!src || !dst) return false;
    DIR* listing = fdopendir(dup(src.get()));
    if (!listing) return false;
    bool ok = true;
    while (struct dirent* entry = readdir(listing)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        if (!(ok = CopyTreeAt(src.get(), entry->d_name, dst.get(), entry->d_name))) break;
    }
    closedir(listing);
    return ok && fchmod(dst.get(), st.st_mode & 0777) == 0;
}

} // namespace

UniqueFd OpenVolumeDir(const char* path)
{
    UniqueFd fd(open(path, kDirFlags));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        VLOG(LOG_ERR, "fail to open volume %s [%m]", path);
        return UniqueFd();
    }
    if (st.st_uid != 0) {
        VLOG(LOG_ERR, "volume %s is not owned by root (uid %u)", path,
             static_cast<unsigned>(st.st_uid));
        return UniqueFd();
    }
    return fd;
}

bool ForeignAt(int dir, const char* name, unsigned* uid)
{
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == 0) return false;
    if (uid) *uid = static_cast<unsigned>(st.st_uid);
    return true;
}

UniqueFd OpenPrivateDirAt(int parent, const char* name)
{
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        // Root's own file or link is in the way and goes; another user's is not ours to delete.
        if (st.st_uid != 0) {
            VLOG(LOG_ERR, "%s is a file of another user (uid %u), not removed", name,
                 static_cast<unsigned>(st.st_uid));
            errno = EPERM;
            return UniqueFd();
        }
        if (unlinkat(parent, name, 0) != 0) return UniqueFd();
    }
    if (mkdirat(parent, name, 0755) != 0 && errno != EEXIST) return UniqueFd();
    UniqueFd fd(openat(parent, name, kDirFlags));
    if (!fd || fstat(fd.get(), &st) != 0) return UniqueFd();
    // Root's own directory that others could write to is closed to them; another owner's is
    // not ours to take (nor to empty).
    if (st.st_uid == 0 && (st.st_mode & 022) != 0 && fchmod(fd.get(), 0755) == 0) return fd;
    if (st.st_uid != 0 || (st.st_mode & 022) != 0) {
        VLOG(LOG_ERR, "%s is not a directory of root's alone (uid %u, mode %04o)", name,
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
        return UniqueFd();
    }
    return fd;
}

bool RemoveTreeAt(int dir, const char* name)
{
    if (unlinkat(dir, name, 0) == 0 || errno == ENOENT) return true;
    if (!IsDirAt(dir, name)) return false;
    UniqueFd sub(openat(dir, name, kDirFlags));
    if (!sub) return false;
    DIR* listing = fdopendir(dup(sub.get()));
    if (!listing) return false;
    bool ok = true;
    while (struct dirent* entry = readdir(listing)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        ok = RemoveTreeAt(sub.get(), entry->d_name) && ok;
    }
    closedir(listing);
    return ok && (unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

UniqueFd CreateFileAt(int dir, const char* name, int mode)
{
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return UniqueFd();
    UniqueFd fd(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) fchmod(fd.get(), static_cast<mode_t>(mode));
    return fd;
}

bool MoveAt(int fromDir, const char* from, int toDir, const char* to)
{
    // A directory at the destination (a payload staged by an earlier run that never reached
    // the next start-up) would take the new one inside it; it is replaced instead.
    // A link or file there is taken away without following it (a directory cannot be
    // renamed over one).
    if (IsDirAt(toDir, to) ? !RemoveTreeAt(toDir, to)
                           : unlinkat(toDir, to, 0) != 0 && errno != ENOENT) {
        VLOG(LOG_ERR, "remove %s fail [%m]", to);
        return false;
    }
    if (renameat(fromDir, from, toDir, to) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: copied under a name of our own beside the destination (a stale
    // copy of an interrupted run is removed first), then renamed over it.
    std::string fresh = std::string(".") + to + ".moving";
    if (!RemoveTreeAt(toDir, fresh.c_str())) return false;
    if (!CopyTreeAt(fromDir, from, toDir, fresh.c_str()) ||
        renameat(toDir, fresh.c_str(), toDir, to) != 0) {
        int err = errno;
        (void)RemoveTreeAt(toDir, fresh.c_str());
        errno = err;
        return false;
    }
    return RemoveTreeAt(fromDir, from);
}

} // namespace updt
