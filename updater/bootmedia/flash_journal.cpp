// flash_journal.cpp: the journal beside the saved partitions and the recovery of a run that
// was interrupted while rewriting the flash (see flash_journal.h for the format and when a
// journal is trusted).
#define VLOG_MODULE "updater"
#include "flash_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "copy_verify.h"
#include "flash_plan.h"
#include "helpers/errors.h"
#include "helpers/fd_io.h"
#include "helpers/file_rewrite.h" // LineReader
#include "helpers/kv_line.h"
#include "helpers/unique.h"
#include "safe_dir.h"
#include "update_context.h"

using velm::base::LineReader;
using velm::base::UniqueFd;
using velm::base::WriteAll;

namespace {

constexpr const char* kBackupDir = "b@ckup";
constexpr const char* kJournal = "journal";
constexpr size_t kMaxEntries = 64; // far more than a FIS directory of six partitions holds

constexpr const char* kJournalNew = ".journal.new";

std::string JournalPath(const UpdateContext& ctx)
{
    return UPDTBackupDirPath(ctx) + "/" + kJournal;
}

// A file of `dir` that root wrote and no link leads to; invalid when there is none. `what`
// names it in the log line when one is there but not to be trusted.
UniqueFd OpenRootFileAt(int dir, const char* name, const std::string& what)
{
    UniqueFd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd) {
        if (errno != ENOENT) VLOG(LOG_ERR, "fail to open %s [%m]", what.c_str());
        return UniqueFd();
    }
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) {
        VLOG(LOG_ERR, "%s is not a regular file of root's: not used", what.c_str());
        return UniqueFd();
    }
    return fd;
}

std::string Hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool FromHex(std::string_view text, std::vector<unsigned char>& out)
{
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// The FIS directory of the journal; false when there is no journal. A journal that is not
// complete in every line is reported and treated as absent.
bool LoadJournal(UpdateContext& ctx, std::vector<FIS_ENTRY>& entries)
{
    const std::string path = JournalPath(ctx);
    const int dir = UPDTFlashBackupDir(ctx);
    if (dir < 0) return false;
    UniqueFd fd = OpenRootFileAt(dir, kJournal, path);
    if (!fd) return false;
    std::string state;
    long count = -1;
    std::vector<unsigned char> fis;
    bool fisRead = false;
    LineReader reader(fd.get());
    std::string_view line;
    while (reader.next(line)) {
        // Our own lines, "key=value" without blanks or quotes.
        line = velm::base::kv::Chomp(line);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "state") state = value;
        if (key == "count") count = strtol(std::string(value).c_str(), nullptr, 10);
        if (key == "fis") fisRead = FromHex(value, fis);
    }
    if (reader.failed() || state != "saved" || count <= 0 ||
        static_cast<size_t>(count) > kMaxEntries || !fisRead ||
        fis.size() != static_cast<size_t>(count) * sizeof(FIS_ENTRY)) {
        VLOG(LOG_ERR, "ignoring the incomplete journal %s", path.c_str());
        return false;
    }
    entries.resize(static_cast<size_t>(count));
    memcpy(entries.data(), fis.data(), fis.size());
    return true;
}

} // namespace

std::string UPDTBackupDirPath(const UpdateContext& ctx)
{
    return std::string(UPDTUpdateDirPath(ctx)) + "/" + kBackupDir;
}

std::string UPDTBackupPath(const UpdateContext& ctx, std::string_view name)
{
    return UPDTBackupDirPath(ctx) + "/mtd_" + std::string(name);
}

int UPDTMakeFlashBackupDir(UpdateContext& ctx)
{
    ctx.flashBackup.reset();
    const int updateDir = UPDTUpdateDirFd(ctx);
    const std::string path = UPDTBackupDirPath(ctx);
    if (updateDir < 0) return -1;
    if (!updt::RemoveTreeAt(updateDir, kBackupDir)) {
        VLOG(LOG_ERR, "fail to remove %s [%m]", path.c_str());
        return -1;
    }
    ctx.flashBackup = updt::OpenPrivateDirAt(updateDir, kBackupDir);
    if (!ctx.flashBackup) VLOG(LOG_ERR, "fail to make %s [%m]", path.c_str());
    return ctx.flashBackup.get();
}

int UPDTFlashBackupDir(UpdateContext& ctx)
{
    if (ctx.flashBackup) return ctx.flashBackup.get();
    const int updateDir = UPDTUpdateDirFd(ctx);
    if (updateDir < 0) return -1;
    UniqueFd dir(openat(updateDir, kBackupDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir) {
        if (errno != ENOENT)
            VLOG(LOG_ERR, "%s is not a directory: not used [%m]", UPDTBackupDirPath(ctx).c_str());
        return -1;
    }
    // Saved copies that anyone else could have put there would be written onto the flash.
    if (fstat(dir.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0) {
        VLOG(LOG_ERR, "%s is not a directory of root's alone (uid %u, mode %04o): not used",
             UPDTBackupDirPath(ctx).c_str(), static_cast<unsigned>(st.st_uid),
             static_cast<unsigned>(st.st_mode & 07777));
        return -1;
    }
    ctx.flashBackup = std::move(dir);
    return ctx.flashBackup.get();
}

UniqueFd UPDTOpenSavedCopy(UpdateContext& ctx, std::string_view name)
{
    const int dir = UPDTFlashBackupDir(ctx);
    if (dir < 0) return UniqueFd();
    const std::string file = "mtd_" + std::string(name);
    const std::string path = UPDTBackupPath(ctx, name);
    UniqueFd fd = OpenRootFileAt(dir, file.c_str(), path);
    if (!fd && errno == ENOENT) VLOG(LOG_ERR, "the saved copy %s is missing", path.c_str());
    return fd;
}

std::string UPDTFdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

int UPDTFlashJournalRecord(UpdateContext& ctx, const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0 || static_cast<size_t>(count) > kMaxEntries) return -1;
    const int dir = UPDTFlashBackupDir(ctx);
    if (dir < 0) return -1;
    sync(); // the saved copies reach the disk before the journal vouches for them
    // Written whole under a name of its own, then renamed into place: a journal is either
    // complete or absent.
    const std::string text = "state=saved\ncount=" + std::to_string(count) + "\nfis=" +
                             Hex(entries, static_cast<size_t>(count) * sizeof(FIS_ENTRY)) + "\n";
    UniqueFd fd = updt::CreateFileAt(dir, kJournalNew, 0600);
    if (!fd || !WriteAll(fd.get(), text) || fsync(fd.get()) != 0 || close(fd.release()) != 0 ||
        renameat(dir, kJournalNew, dir, kJournal) != 0 || fsync(dir) != 0) {
        VLOG(LOG_ERR, "fail to write the journal %s [%m]", JournalPath(ctx).c_str());
        unlinkat(dir, kJournalNew, 0);
        return -1;
    }
    return 0;
}

void UPDTFlashJournalDiscard(UpdateContext& ctx)
{
    const int dir = UPDTFlashBackupDir(ctx);
    if (dir >= 0 && unlinkat(dir, kJournal, 0) == 0) fsync(dir);
}

int UPDTRecoverInterruptedRun(UpdateContext& ctx)
{
    std::vector<FIS_ENTRY> entries;
    if (!LoadJournal(ctx, entries)) return 0;
    VLOG(LOG_ERR, "an interrupted update left its saved partitions in %s: restoring the flash",
         UPDTBackupDirPath(ctx).c_str());
    // Every extent first, so that no partition is written through a window that an
    // unfinished re-partitioning left overlapping another.
    std::vector<const char*> devices;
    for (const FIS_ENTRY& e : entries) {
        const std::string name(flashplan::FisName(e));
        const char* device = SzUPDTGetDeviceByName(ctx.plan, name.c_str());
        if (!device) return -1;
        if (VELMMTDModifyPartitionSize(device, e.flash_base, e.size) < 0) {
            VLOG(LOG_ERR, "fail to restore the extent of [%s]", name.c_str());
            return -1;
        }
        devices.push_back(device);
    }
    // The FIS directory's own partition is among them: its saved copy holds every entry as
    // it was, so no entry needs to be sent one by one.
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string name(flashplan::FisName(entries[i]));
        const std::string saved = UPDTBackupPath(ctx, name);
        UniqueFd copy = UPDTOpenSavedCopy(ctx, name);
        struct stat st {};
        if (copy && (fstat(copy.get(), &st) != 0 || st.st_size <= 0)) {
            VLOG(LOG_ERR, "the saved copy %s is missing", saved.c_str());
            copy.reset();
        }
        if (copy && UPDTPartitionHolds(devices[i], copy.get(), static_cast<uint64_t>(st.st_size)))
            continue;
        if (copy) VLOG(LOG_ERR, "restoring %s from %s...", devices[i], saved.c_str());
        if (!copy || !UPDTWritePartition(ctx, ctx.plan.progress, devices[i],
                                         {copy.get(), st.st_size, saved.c_str()}, __func__)) {
            VLOG(LOG_ERR, "fail to restore [%s] from %s", name.c_str(), saved.c_str());
            return -1;
        }
    }
    UPDTFlashJournalDiscard(ctx);
    VLOG(LOG_ERR, "the flash is back in the state before the interrupted update");
    return 0;
}
