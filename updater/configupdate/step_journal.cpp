// step_journal.cpp: the journal of a migration step (see step_journal.h).
//
// Nothing here goes through the atomic rewrite or the command runner: both ask the change
// guard, which is this journal. Every write is made with plain system calls, synced, and
// the directory that names it synced after it.
#define VLOG_MODULE "libconfigupdate"
#include "helpers/errors.h"
#include "vlibc_err.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string_view>

#include "helpers/fd_io.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"
#include "step_journal.h"

using velm::base::SyncDirectoryOf;
using velm::base::UniqueFd;
using velm::base::WriteAll;

namespace {

constexpr std::string_view kHeader = "velm-configupdate-journal 1\n";
constexpr const char* kJournalName = "/journal";
constexpr const char* kIgnoredName = "/ignored";
constexpr const char* kManifestName = "/manifest";

uint64_t Fnv1a(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
}

bool SyncPath(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd && (::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS);
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    if (::remove(path) != 0 && errno != ENOENT) return -1;
    return 0;
}

// Removes `path` whatever it is; a directory with everything in it (links are removed, never
// followed). True when nothing is left.
bool RemoveAny(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    return ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Copies the regular file `from` to `to` (created exclusively) with its owner, mode and
// times, and syncs it.
bool CopyFile(const std::string& from, const std::string& to)
{
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) return false;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (!WriteAll(out.get(), std::string_view(buffer, static_cast<size_t>(n)))) return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::fchown(out.get(), st.st_uid, st.st_gid) == 0 &&
           ::fchmod(out.get(), st.st_mode & 07777) == 0 && ::futimens(out.get(), times) == 0 &&
           ::fsync(out.get()) == 0;
}

bool CopyLink(const std::string& from, const std::string& to)
{
    std::string target(4096, '\0');
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    struct stat st {};
    return ::lstat(from.c_str(), &st) == 0 && ::symlink(target.c_str(), to.c_str()) == 0 &&
           ::lchown(to.c_str(), st.st_uid, st.st_gid) == 0;
}

// Keeps the tree `from` as `to`: directories made again, files hard-linked when `link` and
// the file system allows it, else copied; symbolic links made again. Other kinds of file
// (devices, sockets) fail: their state cannot be kept.
bool KeepTree(const std::string& from, const std::string& to, bool link)
{
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return CopyLink(from, to);
    if (S_ISREG(st.st_mode)) {
        if (link && ::link(from.c_str(), to.c_str()) == 0) return true;
        return CopyFile(from, to);
    }
    if (!S_ISDIR(st.st_mode)) return errno = EINVAL, false;
    if (::mkdir(to.c_str(), 0700) != 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(from.c_str()), ::closedir);
    if (!dir) return false;
    while (struct dirent* entry = ::readdir(dir.get())) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!KeepTree(from + "/" + entry->d_name, to + "/" + entry->d_name, link)) return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::chown(to.c_str(), st.st_uid, st.st_gid) == 0 &&
           ::chmod(to.c_str(), st.st_mode & 07777) == 0 &&
           ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 && SyncPath(to);
}

// A name beside `path` in the form of our writers' temporary files ("%s." plus six letters
// or digits, one of them upper-case), so that one left by a cut is found and removed.
std::string TempBeside(const std::string& path)
{
    static unsigned counter = 0;
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".J%05u",
             (static_cast<unsigned>(getpid()) + counter++) % 100000);
    return path + suffix;
}

// Puts the kept `saved` in place of `path`. Kept state on the same file system is renamed
// back (then it is gone from the journal: a later recovery finds nothing to do for it);
// elsewhere it is copied beside `path` and renamed onto it, and stays in the journal.
bool PutBack(const std::string& saved, const std::string& path)
{
    struct stat kept {
    }, now{};
    if (::lstat(saved.c_str(), &kept) != 0) return errno == ENOENT; // put back before
    const bool present = ::lstat(path.c_str(), &now) == 0;
    if (present && (S_ISDIR(now.st_mode) || S_ISDIR(kept.st_mode)) && !RemoveAny(path))
        return false;
    if (::rename(saved.c_str(), path.c_str()) == 0) return SyncDirectoryOf(path);
    if (errno != EXDEV) return false;
    if (S_ISDIR(kept.st_mode)) {
        // Removed above; a cut while copying is mended by the next recovery, which copies again.
        return RemoveAny(path) && KeepTree(saved, path, false) && SyncDirectoryOf(path);
    }
    const std::string temp = TempBeside(path);
    ::unlink(temp.c_str());
    const bool made = S_ISLNK(kept.st_mode) ? CopyLink(saved, temp) : CopyFile(saved, temp);
    if (!made || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return SyncDirectoryOf(path);
}

struct ManifestEntry {
    std::string how; // "link", "copy", "symlink", "tree", "absent"
    std::string path;
};

// Parses a manifest; false for anything but a complete, intact one.
bool ParseManifest(std::string_view text, std::string* row, std::vector<ManifestEntry>* entries)
{
    if (!text.starts_with(kHeader)) return false;
    size_t pos = kHeader.size();
    auto nextLine = [&](std::string_view& line) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return false;
        line = text.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || !line.starts_with("row ") || line.size() == 4) return false;
    *row = std::string(line.substr(4));
    for (;;) {
        const size_t lineStart = pos;
        if (!nextLine(line)) return false;
        if (line.starts_with("end ")) {
            char expected[64];
            snprintf(expected, sizeof expected, "end %zu %016" PRIx64, entries->size(),
                     Fnv1a(text.substr(0, lineStart)));
            return line == expected && pos == text.size();
        }
        const size_t first = line.find(' ');
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) return false;
        if (line.substr(0, first) != std::to_string(entries->size())) return false;
        ManifestEntry entry{std::string(line.substr(first + 1, second - first - 1)),
                            std::string(line.substr(second + 1))};
        if (entry.how != "link" && entry.how != "copy" && entry.how != "symlink" &&
            entry.how != "tree" && entry.how != "absent")
            return false;
        if (!entry.path.starts_with("/") || entry.path.find("/../") != std::string::npos ||
            entry.path.ends_with("/.."))
            return false;
        entries->push_back(std::move(entry));
    }
}

// Ours: a directory of this user's, not reached through a link, open to nobody else.
bool Ours(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string Describe(const struct stat& st)
{
    char text[96];
    snprintf(text, sizeof text, "%s, owner %u, mode %04o",
             S_ISLNK(st.st_mode)   ? "symbolic link"
             : S_ISDIR(st.st_mode) ? "directory"
                                   : "other file",
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Sets aside what stands at `path` and is not ours: a link is removed (never followed), any
// other thing is renamed to `aside` (replacing an earlier one), so that the journal's name is
// free again and nothing in it is applied.
void SetAside(const std::string& path, const std::string& aside, const struct stat& st)
{
    VLOG(LOG_ERR, "configuration journal %s ignored: %s", path.c_str(), Describe(st).c_str());
    if (S_ISLNK(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    RemoveAny(aside);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        VLOG(LOG_ERR, "failed to set %s aside (%m)", path.c_str());
}

// Reads the manifest of `journal` when it is a regular file of ours with one link.
bool ReadManifest(const std::string& journal, std::string* text, bool* present)
{
    const std::string path = journal + kManifestName;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    *present = fd || errno != ENOENT;
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_nlink != 1 || st.st_size > (1 << 20))
        return false;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(buffer, static_cast<size_t>(n));
    }
}

// Removes a journal directory durably: the manifest first (from then on it is void).
bool RemoveJournal(const std::string& base, const std::string& journal)
{
    const std::string manifest = journal + kManifestName;
    if (::unlink(manifest.c_str()) != 0 && errno != ENOENT) return false;
    if (!SyncPath(journal) && errno != ENOENT) return false;
    if (!RemoveAny(journal) || !SyncPath(base)) return false;
    // The directory of the journals goes too when nothing else is in it: an upgrade leaves
    // nothing of its journals behind.
    if (::rmdir(base.c_str()) == 0 && !SyncDirectoryOf(base)) return false;
    return true;
}

// Applies a committed journal; true when every path is as the journal kept it.
bool Apply(const std::string& journal, const std::vector<ManifestEntry>& entries)
{
    bool ok = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ManifestEntry& e = entries[i];
        const bool done = e.how == "absent" ? RemoveAny(e.path) && SyncDirectoryOf(e.path)
                                            : PutBack(journal + "/" + std::to_string(i), e.path);
        if (!done) {
            VLOG(LOG_ERR, "failed to restore %s from the configuration journal (%m)",
                 e.path.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace

StepJournal::StepJournal(const char* row, StepWriteSet writes, const char* extra, const char* base)
    : row_(row ? row : ""), writes_(writes), extra_(extra), base_(base)
{
}

StepJournal::~StepJournal()
{
    Uninstall();
}

void StepJournal::Install()
{
    if (installed_) return;
    previous_ = velm::base::SetChangeGuard(this);
    installed_ = true;
}

void StepJournal::Uninstall()
{
    if (!installed_) return;
    velm::base::SetChangeGuard(previous_);
    installed_ = false;
}

namespace {

bool Covers(const std::string& declared, StepWriteKind kind, const std::string& path)
{
    if (kind == StepWriteKind::Created) return ::fnmatch(declared.c_str(), path.c_str(), 0) == 0;
    if (path == declared) return true;
    if (!path.starts_with(declared) || path.size() <= declared.size()) return false;
    const char next = path[declared.size()];
    // Inside a declared tree, or a temporary file of a declared file ("%s.XXXXXX").
    if (next == '/') return kind == StepWriteKind::Tree;
    return next == '.' && path.find('/', declared.size()) == std::string::npos;
}

} // namespace

bool StepWriteSetDeclares(StepWriteSet writes, const char* extra, const std::string& path)
{
    if (extra && Covers(extra, StepWriteKind::File, path)) return true;
    for (const StepWrite& write : writes) {
        if (!write.expand) {
            if (Covers(write.path, write.kind, path)) return true;
            continue;
        }
        std::vector<std::string> paths;
        write.expand(paths);
        for (const std::string& one : paths)
            if (Covers(one, write.kind, path)) return true;
    }
    return false;
}

bool StepJournal::Declared(const std::string& path) const
{
    for (const StepWrite& write : writes_)
        if (write.kind == StepWriteKind::Created && Covers(write.path, write.kind, path))
            return true;
    for (size_t i = 0; i < paths_.size(); ++i)
        if (Covers(paths_[i], kinds_[i], path)) return true;
    return false;
}

bool StepJournal::BeforeChange(const char* path)
{
    if (failed_) return VERR(VLIBC_ERR_WRITE_FAILED), false;
    if (!taken_ && !Take()) {
        failed_ = true;
        const int code = VLIBCErrGet();
        VERR(code ? code : VLIBC_ERR_WRITE_FAILED);
        return false;
    }
    if (path && !Declared(path)) {
        bool logged = false;
        for (const std::string& seen : undeclared_)
            logged = logged || seen == path;
        if (!logged) {
            undeclared_.emplace_back(path);
            VLOG(LOG_ERR, "%s writes %s, which it does not declare", row_.c_str(), path);
        }
    }
    // Guards nest: the one installed before this journal is asked after it.
    return !previous_ || previous_->BeforeChange(path);
}

bool StepJournal::Take()
{
    for (const StepWrite& write : writes_) {
        if (write.kind == StepWriteKind::Created) continue; // nothing to keep
        if (write.expand) {
            write.expand(paths_);
            kinds_.resize(paths_.size(), write.kind);
        } else {
            paths_.emplace_back(write.path);
            kinds_.push_back(write.kind);
        }
    }
    if (extra_) {
        paths_.emplace_back(extra_);
        kinds_.push_back(StepWriteKind::File);
    }

    struct stat st {};
    if (::lstat(base_.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(base_.c_str(), 0700) != 0 || !SyncDirectoryOf(base_) ||
            ::lstat(base_.c_str(), &st) != 0) {
            VERR_ERRNO(VLIBC_ERR_WRITE_FAILED);
            VLOG(LOG_ERR, "failed to create the configuration journal %s (%m)", base_.c_str());
            return false;
        }
    }
    if (!Ours(st)) {
        VERR(VLIBC_ERR_NOT_PERMITTED);
        VLOG(LOG_ERR, "configuration journal %s not used: %s", base_.c_str(), Describe(st).c_str());
        return false;
    }
    // A journal still there is one the walk could not apply: it is never overwritten.
    const std::string journal = base_ + kJournalName;
    bool ok = ::mkdir(journal.c_str(), 0700) == 0;
    if (!ok && errno == EEXIST) {
        VERR(VLIBC_ERR_NOT_PERMITTED);
        VLOG(LOG_ERR, "configuration journal %s is still there: %s not run", journal.c_str(),
             row_.c_str());
        return false;
    }
    struct stat home {};
    ok = ok && ::lstat(journal.c_str(), &home) == 0;

    std::string manifest(kHeader);
    manifest += "row " + row_ + "\n";
    for (size_t i = 0; ok && i < paths_.size(); ++i) {
        const std::string& path = paths_[i];
        if (path.empty() || path[0] != '/' || path.find('\n') != std::string::npos) {
            errno = EINVAL;
            ok = false;
            break;
        }
        const std::string kept = journal + "/" + std::to_string(i);
        const char* how = "absent";
        if (::lstat(path.c_str(), &st) == 0) {
            const bool sameFs = st.st_dev == home.st_dev;
            if (S_ISREG(st.st_mode)) {
                const bool link = sameFs && kinds_[i] != StepWriteKind::Data &&
                                  ::link(path.c_str(), kept.c_str()) == 0;
                how = link ? "link" : "copy";
                ok = link || CopyFile(path, kept);
            } else if (S_ISLNK(st.st_mode)) {
                how = "symlink";
                ok = CopyLink(path, kept);
            } else if (S_ISDIR(st.st_mode)) {
                how = "tree";
                ok = KeepTree(path, kept, sameFs);
            } else {
                errno = EINVAL;
                ok = false;
            }
        } else if (errno != ENOENT) {
            ok = false;
        }
        manifest += std::to_string(i) + " " + how + " " + path + "\n";
    }
    if (ok) {
        char end[64];
        snprintf(end, sizeof end, "end %zu %016" PRIx64 "\n", paths_.size(), Fnv1a(manifest));
        manifest += end;
        const std::string temp = journal + kManifestName + ".new";
        UniqueFd fd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        ok = fd && SyncPath(journal) && WriteAll(fd.get(), manifest) && ::fsync(fd.get()) == 0 &&
             ::close(fd.release()) == 0 &&
             ::rename(temp.c_str(), (journal + kManifestName).c_str()) == 0 && SyncPath(journal) &&
             SyncPath(base_);
    }
    if (!ok) {
        const int err = errno;
        RemoveAny(journal);
        errno = err;
        VERR_ERRNO(VLIBC_ERR_WRITE_FAILED);
        VLOG(LOG_ERR, "failed to keep the configuration of %s in its journal (%m): not run",
             row_.c_str());
        return false;
    }
    taken_ = true;
    return true;
}

bool StepJournal::Commit()
{
    if (!taken_) return true;
    if (!RemoveJournal(base_, base_ + kJournalName)) {
        VLOG(LOG_ERR, "failed to remove the configuration journal of %s (%m)", row_.c_str());
        return false;
    }
    taken_ = false;
    return true;
}

bool StepJournal::RollBack()
{
    if (!taken_) return true;
    Uninstall();
    const bool ok = StepJournalRecover(base_.c_str()) == 1;
    taken_ = !ok;
    return ok;
}

int StepJournalRecover(const char* base)
{
    struct stat st {};
    if (!base || ::lstat(base, &st) != 0) return 0; // the start-up without a journal
    const std::string home(base);
    if (!Ours(st)) {
        SetAside(home, home + ".ignored", st);
        return -1;
    }
    const std::string journal = home + kJournalName;
    if (::lstat(journal.c_str(), &st) != 0) return 0;
    if (!Ours(st)) {
        SetAside(journal, home + kIgnoredName, st);
        return -1;
    }
    std::string text;
    bool present = false;
    std::string row;
    std::vector<ManifestEntry> entries;
    if (!ReadManifest(journal, &text, &present) || !ParseManifest(text, &row, &entries)) {
        if (present) {
            // Written last and renamed into place, a manifest is whole or absent: one that is
            // not intact (or not ours) is never applied.
            VLOG(LOG_ERR, "configuration journal %s has a manifest that is not intact",
                 journal.c_str());
            SetAside(journal, home + kIgnoredName, st);
            return -1;
        }
        // Never committed: its step had not changed anything.
        VLOG(LOG_ERR, "removing the incomplete configuration journal %s", journal.c_str());
        return RemoveJournal(home, journal) ? 0 : -1;
    }
    VLOG(LOG_ERR, "restoring the configuration kept before %s was cut short", row.c_str());
    if (!Apply(journal, entries)) return -1; // kept for the next walk to try again
    for (const ManifestEntry& e : entries)
        velm::base::RemoveTempLeftoversOf(e.path);
    if (!RemoveJournal(home, journal)) {
        VLOG(LOG_ERR, "failed to remove the configuration journal %s (%m)", journal.c_str());
        return -1;
    }
    return 1;
}
