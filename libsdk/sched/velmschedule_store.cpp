// velmschedule_store.cpp: the schedule backend's tasks file: the one-pass section reader that
// listing, lookup, id allocation and the crontab sync share, and the write of one section.
//
// The persistent file "/usr/velm/etc/scheduled_tasks" survives a reboot; its working copy
// "/tmp/scheduled_tasks" does not (/tmp is a tmpfs). Reads use the working copy, or the
// persistent file when the copy is gone, so a change after a reboot starts from the stored
// tasks. A change is made on a scratch file beside the persistent file (unique name, made
// exclusively), which then replaces the persistent file by an atomic rename; the working
// copy is replaced the same way. Readers see the old file or the new one.
//
// /tmp is shared, and any user may create "/tmp/scheduled_tasks" while it is absent: what it
// holds would be listed, copied into the store at the next change and run from root's crontab.
// So the working copy is read only when it is what this code makes: root's regular file, not
// writable by group or others, with one link (not a hard link to some other file). Anything
// else there is ignored (logged) and rebuilt from the persistent file, which is root's own.
// When the working copy cannot be replaced after a change it is removed, so that reads fall
// back to the persistent file and never see a copy older than it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "helpers/change_guard.h"
#include "helpers/fd_io.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/scratch_file.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "sched/crontab_internal.h"
#include "sched/sched_internal.h"
#include "vlibc.h"

using namespace velm::base;

namespace velm::sched {

namespace {

// The working copy as this code writes it; see the file comment.
bool WorkCopyTrusted(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0 && st.st_nlink == 1;
}

std::string Describe(const struct stat& st)
{
    const char* type = S_ISREG(st.st_mode)   ? "regular file"
                       : S_ISLNK(st.st_mode) ? "symbolic link"
                       : S_ISDIR(st.st_mode) ? "directory"
                                             : "special file";
    char text[128];
    snprintf(text, sizeof text, "%s, owner %u, mode %04o, %lu links", type,
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777),
             static_cast<unsigned long>(st.st_nlink));
    return text;
}

// The persistent file is root's own and is read as the appliance keeps it.
bool IsTasksFile(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens a tasks file to read. The working copy is opened without following a link and
// checked again on the descriptor, so that what is read is what was judged.
int OpenTasksFile(const char* path)
{
    if (strcmp(path, kTasksWorkCopy) != 0) return ::open(path, O_RDONLY | O_CLOEXEC);
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return -1;
    if (!WorkCopyTrusted(st)) return errno = EPERM, -1;
    return fd.release();
}

// Appends the bytes of `source` to `fd`.
bool CopyInto(const char* source, int fd)
{
    UniqueFd in(OpenTasksFile(source));
    if (!in) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), false;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return VERR(VLIBC_ERR_READ_FAILED), false;
        if (n == 0) return true;
        if (!WriteAll(fd, std::string_view(buffer, static_cast<size_t>(n))))
            return VERR_ERRNO(VLIBC_ERR_WRITE_FAILED), false;
    }
}

// Replaces `target` by a complete copy of `source`: a scratch file beside the target, synced,
// renamed onto it (a link planted at the target is replaced, never followed), the directory
// synced.
bool ReplaceWithCopy(const char* source, const char* target)
{
    ScratchFile scratch(std::string(target) + ".", 0644);
    if (!scratch.ok()) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), false;
    if (!CopyInto(source, scratch.fd())) return false;
    if (::fsync(scratch.fd()) != 0) return VERR_ERRNO(VLIBC_ERR_WRITE_FAILED), false;
    if (::rename(scratch.path().c_str(), target) != 0) return VERR(VLIBC_ERR_RENAME_FAILED), false;
    scratch.release();
    if (!SyncDirectoryOf(target)) return VERR_ERRNO(VLIBC_ERR_WRITE_FAILED), false;
    return true;
}

// True for "scheduled_tasks." followed by six letters or digits: the scratch and replace
// files of the store (mkstemp's names), optionally with a rewrite's own ".XXXXXX" after them.
bool IsStoreTempName(std::string_view name)
{
    static constexpr std::string_view kBase = "scheduled_tasks.";
    auto suffix = [](std::string_view rest) {
        return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
                   return isalnum(static_cast<unsigned char>(c)) != 0;
               });
    };
    if (!name.starts_with(kBase)) return false;
    std::string_view rest = name.substr(kBase.size());
    return suffix(rest) || (rest.size() == 13 && rest[6] == '.' && suffix(rest.substr(0, 6)) &&
                            suffix(rest.substr(7)));
}

// Removes the store's temporary files that a writer killed meanwhile left beside the tasks
// file and its working copy: root's regular files with one link under the store's
// temporary names. Called under the crontab lock, which every writer of the store holds, so
// no live writer's file is among them.
void RemoveStoreLeftovers()
{
    for (const char* path : {kTasksFile, kTasksWorkCopy}) {
        const std::string dir = DirectoryOf(path);
        UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dirFd) continue;
        DIR* listing = ::fdopendir(::dup(dirFd.get()));
        if (!listing) continue;
        while (struct dirent* entry = ::readdir(listing)) {
            struct stat st {};
            if (!IsStoreTempName(entry->d_name) ||
                ::fstatat(dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_nlink != 1)
                continue;
            ::unlinkat(dirFd.get(), entry->d_name, 0);
        }
        ::closedir(listing);
    }
}

std::string SectionName(long id)
{
    return std::to_string(id);
}

// Puts the persistent file's bytes in place of the working copy (or removes the working copy
// when there is no persistent file). An empty directory in its place goes first; a full one
// stays, and is ignored by every read.
bool RebuildWorkCopy()
{
    RemoveStoreLeftovers();
    ::rmdir(kTasksWorkCopy);
    if (IsTasksFile(kTasksFile)) return ReplaceWithCopy(kTasksFile, kTasksWorkCopy);
    return ::unlink(kTasksWorkCopy) == 0 || errno == ENOENT;
}

// A working copy that is not to be trusted: logged, and rebuilt under the crontab lock, which
// every writer of the tasks file holds (so the rebuild never puts back a copy older than a
// change made meanwhile). Without the lock it is left alone: reads ignore it all the same.
void DistrustWorkCopy(const struct stat& found)
{
    CrontabLock lock;
    struct stat st {};
    if (!lock.ok() || ::lstat(kTasksWorkCopy, &st) != 0 || WorkCopyTrusted(st)) {
        VLOG(LOG_WARNING, "Ignored [%s] (%s): not the working copy of [%s]", kTasksWorkCopy,
             Describe(found).c_str(), kTasksFile);
        return;
    }
    const bool rebuilt = RebuildWorkCopy();
    VLOG(LOG_WARNING, "Ignored [%s] (%s): not the working copy of [%s]; %s", kTasksWorkCopy,
         Describe(st).c_str(), kTasksFile,
         rebuilt ? "rebuilt from it" : "it could not be replaced");
}

} // namespace

const char* TasksSource()
{
    struct stat st {};
    if (::lstat(kTasksWorkCopy, &st) == 0) {
        if (WorkCopyTrusted(st)) return kTasksWorkCopy;
        DistrustWorkCopy(st);
    }
    if (IsTasksFile(kTasksFile)) return kTasksFile;
    return nullptr;
}

long SectionId(std::string_view name)
{
    if (name.empty() || name.size() > 10) return -1;
    long id = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        id = id * 10 + (c - '0');
    }
    return id <= 0x7FFFFFFF ? id : -1;
}

bool ForEachSection(const char* file, const SectionVisitor& visit)
{
    UniqueFd fd(OpenTasksFile(file));
    if (!fd) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), false;
    vlibc::UniqueHash entries(VLIBCSzHashAlloc(1024));
    if (!entries) return false;

    LineReader reader(fd.get());
    std::string name, key, value;
    bool inside = false;
    auto finish = [&]() -> bool {
        if (!inside) return true;
        inside = false;
        return visit(name, entries.get());
    };
    std::string_view line;
    while (reader.next(line)) {
        // As the section loader reads: a line that starts with "[" ends a section; a
        // header starts the next one.
        if (line.front() == '[') {
            if (!finish()) return true;
            if (!kv::IsSectionHeader(line)) continue;
            std::string_view text = kv::Clean(line);
            size_t open = text.find('['), close = text.rfind(']');
            if (open == std::string_view::npos || close == std::string_view::npos || close < open)
                continue;
            name.assign(text.substr(open + 1, close - open - 1));
            VLIBCSzHashClear(entries.get());
            inside = true;
            continue;
        }
        if (!inside) continue;
        auto pair = kv::SplitEntry(line);
        if (!pair) continue;
        key.assign(pair->key);
        value.assign(*pair->value);
        if (VLIBCSzHashSetValue(HandleRef(entries), key.c_str(), value.c_str()) < 0) return false;
    }
    if (reader.failed()) return VERR(VLIBC_ERR_READ_FAILED), false;
    finish();
    return true;
}

long NextFreeId()
{
    std::vector<long> ids;
    if (const char* source = TasksSource()) {
        // A section's name counts as used as well as its id entry, so that a section that no
        // longer converts into a task is never overwritten by a new one.
        bool ok = ForEachSection(source, [&](std::string_view name, PSZHASH entries) {
            long fromName = SectionId(name);
            if (fromName > 0) ids.push_back(fromName);
            if (const char* id = VLIBCSzHashGetValue(entries, "id")) {
                long fromEntry = strtol(id, nullptr, 10);
                if (fromEntry > 0) ids.push_back(fromEntry);
            }
            return true;
        });
        if (!ok) return -1;
    }
    std::sort(ids.begin(), ids.end());
    long next = 1;
    for (long id : ids) {
        if (id > next) break;
        if (id == next) ++next;
    }
    return next;
}

int TaskFromSection(PSZHASH entries, long id, PVELM_SCHED_TASK task, time_t now)
{
    task->state = 0;
    task->type = 0;
    if (VELMSchedTaskFromHash(task, entries) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Init task from hash failed. ");
        return -1;
    }
    task->backend = VELM_SCHED_BACKEND_SCHEDULE;
    if (VELMSchedTaskNextTriggerTime(task, now) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. ", id);
        return -1;
    }
    return 0;
}

int WriteTaskSection(long id, const VELM_SCHED_TASK* task, bool fresh)
{
    const std::string section = SectionName(id);
    const char* source = TasksSource();
    if (!task && !source) return 0; // nothing stored, nothing to remove
    // The scratch file is a change beside the persistent file: the change guard first.
    if (!BeforeChange(kTasksFile)) return -1;

    RemoveStoreLeftovers();
    ScratchFile scratch(std::string(kTasksFile) + ".", 0644);
    if (!scratch.ok()) {
        VERR_ERRNO(VLIBC_ERR_OPEN_FAILED);
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileTouch [%s] failed. ", kTasksFile);
        return -1;
    }
    if (source && !CopyInto(source, scratch.fd())) {
        VLOG_ERRSTATE(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] ", source,
                      scratch.path().c_str());
        return -1;
    }
    const char* path = scratch.path().c_str();
    if (task) {
        vlibc::UniqueHash entries(VLIBCSzHashAlloc(1024));
        if (!entries) {
            VLOG_ERRSTATE(LOG_ERR, "VLIBCSzHashAlloc failed.");
            return -1;
        }
        if (VELMSchedTaskToHash(HandleRef(entries), task) != 0) {
            VLOG_ERRSTATE(LOG_ERR, "Init hash from task failed. ");
            return -1;
        }
        // A new id has no section yet: it is appended (one read of the file) without the
        // replacing rewrite first; an id whose section exists is replaced in place.
        int added = 0;
        if (fresh) {
            added = VLIBCFileAddSection(path, section.c_str(), entries.get(), nullptr);
            if (added < 0) {
                VLOG_ERRSTATE(LOG_ERR, "Add section [%s] to [%s] failed. ", section.c_str(), path);
                return -1;
            }
        }
        if (added == 0) {
            int set = VLIBCFileSetSection(path, section.c_str(), nullptr, entries.get(), nullptr);
            if (set < 0) {
                VLOG_ERRSTATE(LOG_ERR, "Save section [%s] to [%s] failed. ", section.c_str(), path);
                return -1;
            }
            if (set == 0 &&
                VLIBCFileAddSection(path, section.c_str(), entries.get(), nullptr) < 0) {
                VLOG_ERRSTATE(LOG_ERR, "Add section [%s] to [%s] failed. ", section.c_str(), path);
                return -1;
            }
        }
    } else {
        int removed = VLIBCFileRemoveSection(path, section.c_str());
        if (removed < 0) {
            VLOG_ERRSTATE(LOG_ERR, "VLIBCFileRemoveSection [%s] from [%s] failed.", section.c_str(),
                          path);
            return -1;
        }
        if (removed == 0) return 0;
    }

    // The persistent file first: if the working copy then fails, the change is stored and
    // the next write copies both again.
    {
        UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (!fd || ::fsync(fd.get()) != 0 || ::rename(path, kTasksFile) != 0) {
            VERR(VLIBC_ERR_RENAME_FAILED);
            VLOG_ERRSTATE(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] ", path, kTasksFile);
            return -1;
        }
        scratch.release();
        if (!SyncDirectoryOf(kTasksFile)) {
            VERR_ERRNO(VLIBC_ERR_WRITE_FAILED);
            VLOG_ERRSTATE(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] ", path, kTasksFile);
            return -1;
        }
    }
    if (!ReplaceWithCopy(kTasksFile, kTasksWorkCopy)) {
        // The change is stored. A working copy left as it was would hide it from every read
        // (the next change would drop the task and hand out its id again): it goes, and reads
        // use the persistent file until the next change rebuilds it. Only when it stays and
        // would still be read is the change not visible, and the call fails.
        VLOG_ERRSTATE(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] ", kTasksFile, kTasksWorkCopy);
        struct stat st {};
        if (::unlink(kTasksWorkCopy) != 0 && errno != ENOENT && ::lstat(kTasksWorkCopy, &st) == 0 &&
            WorkCopyTrusted(st)) {
            VLOG(LOG_ERR, "Stale [%s] could not be removed: the change to [%s] is not visible",
                 kTasksWorkCopy, kTasksFile);
            return -1;
        }
        VLOG(LOG_WARNING, "Change stored in [%s]; reads use it until [%s] is rebuilt", kTasksFile,
             kTasksWorkCopy);
    }
    return 1;
}

} // namespace velm::sched
