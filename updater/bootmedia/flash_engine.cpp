// flash_engine.cpp: rewrites the boot images on raw flash, one partition after another in
// table order, and restores them from their saved copies when the run fails. A partition's
// FIS entry changes only after its image was written and read back equal; the install and
// the rollback write through the one partition writer (copy_verify.h), with its attempts.
// Names from the FIS directory and the update directory reach the backup's dd command lines
// quoted, one word each. Command lines and image paths are built to their full length, never
// cut at a fixed buffer size: a cut dd line could name another path than the one meant.
// The saved partitions live in "b@ckup" of the update directory, which lies on a shared
// volume: they are never opened by path. The directory is made and held by descriptor, each
// copy is created in it by the engine (exclusively, never through a link) and handed to dd
// as its output, and the rollback writes from a copy the engine opened and checked.
#define VLOG_MODULE "updater"
#include "flash_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "copy_verify.h"
#include "flash_journal.h"
#include "flash_plan.h"
#include "helpers/command.h"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"
#include "helpers/unique.h"
#include "patchinfo.h"
#include "safe_dir.h"
#include "status.h"
#include "update_context.h"
#include "updater_lib.h"

using velm::base::CommandOptions;
using velm::base::CommandOutcome;
using velm::base::RunCommand;
using velm::base::ShellQuote;
using velm::base::UniqueFd;

namespace {

int SendFisEntry(const PatchContext& plan, const char* name, uint32_t flashBase, uint32_t size,
                 uint32_t dataLength)
{
    FIS_ENTRY_UPDATE record;
    memset(&record, 0, sizeof record);
    // At most 15 characters; the rest of the field stays zero.
    memcpy(record.name, name, strnlen(name, sizeof record.name - 1));
    record.flash_base = flashBase;
    record.size = size;
    record.data_length = dataLength;
    return VELMMTDModifyFISEntry(plan.fisDevice, &record);
}

// Whether the FIS directory read at the start of the run already holds the entry the plan
// gives `rec` (name, flash base, size and data length).
bool FisEntryMatches(const PATCHINFO& rec, const FIS_ENTRY* entries, int count)
{
    for (int i = 0; i < count; ++i) {
        const FIS_ENTRY& e = entries[i];
        if (flashplan::FisName(e) == std::string_view(rec.part).substr(0, 15) &&
            e.flash_base == rec.start && e.size == rec.size && e.data_length == rec.datalen)
            return true;
    }
    return false;
}

// Runs dd (shown in the log as `shown`); false, logged, unless it exits with 0.
bool RunDd(const std::vector<std::string>& argv, const CommandOptions& options,
           const std::string& shown, const char* function)
{
    const CommandOutcome outcome = RunCommand(argv, options);
    if (outcome.succeeded()) return true;
    syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], %s", function, __LINE__, shown.c_str(),
           outcome.Describe().c_str());
    return false;
}

} // namespace

int UPDTBackupOldPartition(UpdateContext& ctx, const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error ");
        return -1;
    }
    // Saved copies without a journal are never used: the journal goes first.
    UPDTFlashJournalDiscard(ctx);
    // What "rm -rf b@ckup; mkdir -p b@ckup" would do, by descriptor: a link under the name is
    // removed, not followed, and the directory made is root's alone.
    const std::string dir = ShellQuote(UPDTBackupDirPath(ctx));
    syslog(LOG_ERR, "szCmd=[remove %s; make %s]", dir.c_str(), dir.c_str());
    const int backupDir = UPDTMakeFlashBackupDir(ctx);
    if (backupDir < 0) return -1;

    for (int i = 0; i < count; ++i) {
        const std::string name(flashplan::FisName(entries[i]));
        const char* device = SzUPDTGetDeviceByName(ctx.plan, name.c_str());
        if (!device) {
            VLOG_AT(LOG_ERR, "fail to get device path");
            return -1;
        }
        const std::string path = UPDTBackupPath(ctx, name);
        UniqueFd copy = updt::CreateFileAt(backupDir, ("mtd_" + name).c_str(), 0644);
        if (!copy) {
            VLOG_AT(LOG_ERR, "fail to create [%s] [%m]", path.c_str());
            return -1;
        }
        const std::string bs = "bs=16384";
        const std::string command =
            "/bin/dd if=" + ShellQuote(device) + " " + bs + " >" + ShellQuote(path);
        VLOG_AT(LOG_ERR, "command=[%s]", command.c_str());
        CommandOptions output;
        output.stdoutFd = copy.get();
        if (!RunDd({"/bin/dd", std::string("if=") + device, bs}, output, command, __func__))
            return -1;
        UPDTReportProgress(ctx, 'P', 30 + 5 * i);
    }
    // From here on the saved copies are what a later run restores if this one is killed.
    return UPDTFlashJournalRecord(ctx, entries, count);
}

int UPDTDoPatch(UpdateContext& ctx, const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error ");
        return -1;
    }
    PatchContext& plan = ctx.plan;
    CopyProgress& progress = plan.progress;
    if (plan.count == 0) return 0;
    const int records = std::min(plan.count, kPatchSlots);

    for (int i = 0; i < records; ++i) {
        if (plan.info[i].balance >= 0) continue;
        VLOG_AT(LOG_ERR, "NEED RESIZE THE PARTITION");
        if (ErrUPDTAdjustPartitionSize(plan.info, records, plan.eraseBlockSize) < 0) {
            VLOG_AT(LOG_ERR, "fail to resize");
            return -1;
        }
        break;
    }

    // Every byte is written once and read back once.
    progress.total = 0;
    for (int i = 0; i < records; ++i) {
        if (plan.info[i].fneedupdate == 1) progress.total += 2 * int64_t{plan.info[i].datalen};
    }

    int64_t doneBefore = 0; // bytes of the partitions rewritten before this one
    for (int i = 0; i < records; ++i) {
        const PATCHINFO& rec = plan.info[i];
        if (rec.fneedupdate != 1) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, rec.part);
            continue;
        }
        const char* device = SzUPDTGetDeviceByName(ctx.plan, rec.part);
        if (!device) {
            VLOG_AT(LOG_ERR, "fail to get device path");
            return -1;
        }
        if (VELMMTDModifyPartitionSize(device, rec.start, rec.size) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        const std::string image = std::string(UPDTUpdateDirPath(ctx)) + "/" + rec.file;
        UniqueFd imageFd(open(image.c_str(), O_RDONLY | O_CLOEXEC));
        if (!imageFd) {
            syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", "updater", __LINE__,
                   "UPDTCopyFile", image.c_str(), errno, strerror(errno));
            return -1;
        }
        // The writer compares block by block before erasing and touches only the blocks that
        // differ: every erase is a window in which a power cut leaves the partition without
        // its image. A partition that already holds its image (as a run interrupted after
        // writing it leaves it) is not touched at all; its FIS entry is still checked.
        progress.done = doneBefore;
        bool wrote = false;
        if (!UPDTWritePartition(ctx, progress, device, {imageFd.get(), rec.datalen, image.c_str()},
                                __func__, &wrote)) {
            VLOG_FN(LOG_ERR, "Try to Update [%s] %zd counts failed ...", device,
                    kPartitionAttempts);
            return -1;
        }
        if (!wrote) {
            syslog(LOG_ERR, "%s: [%s] already holds its image", __func__, rec.part);
            if (!FisEntryMatches(rec, entries, count) &&
                SendFisEntry(plan, rec.part, rec.start, rec.size, rec.datalen) < 0) {
                syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
                return -1;
            }
            doneBefore += 2 * int64_t{rec.datalen};
            continue;
        }
        if (SendFisEntry(plan, rec.part, rec.start, rec.size, rec.datalen) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
            return -1;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, rec.part);
        doneBefore += 2 * int64_t{rec.datalen};
    }
    return 0;
}

int UPDTRollBack(UpdateContext& ctx, const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error ");
        return -1;
    }
    const PatchContext& plan = ctx.plan;
    if (plan.count == 0) return 0;
    const int records = std::min(plan.count, kPatchSlots);
    for (int i = 0; i < records; ++i) {
        const PATCHINFO& rec = plan.info[i];
        if (rec.fneedupdate != 1) {
            syslog(LOG_ERR, "%s: skip recoverying [%s]", __func__, rec.part);
            continue;
        }
        const int idx = GetIdxByName(rec.part, entries, count);
        if (idx < 0) {
            VLOG_AT(LOG_ERR, "get idx of partition %d [%s] fail", i, rec.part);
            return -1;
        }
        const FIS_ENTRY& old = entries[idx];
        const std::string name(flashplan::FisName(old));
        const char* device = SzUPDTGetDeviceByName(ctx.plan, rec.part);
        if (!device) {
            VLOG_AT(LOG_ERR, "fail to get device path");
            return -1;
        }
        // Opened (and checked to be root's own file) before the partition is erased: a copy
        // that cannot be used must not cost the partition its content.
        UniqueFd saved = UPDTOpenSavedCopy(ctx, name);
        if (!saved) return -1;
        struct stat st {};
        if (fstat(saved.get(), &st) != 0 || st.st_size <= 0) {
            VLOG_AT(LOG_ERR, "the saved copy %s is empty or unreadable",
                    UPDTBackupPath(ctx, name).c_str());
            return -1;
        }
        if (VELMMTDModifyPartitionSize(device, old.flash_base, old.size) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        // Written like every other partition write (unlock, erase, write, read back, with
        // its attempts): a rollback is the run's last chance, and bytes it did not read back
        // are no restore. Its own counters: the rollback moves no progress bar.
        const std::string path = UPDTBackupPath(ctx, name);
        VLOG_AT(LOG_ERR, "command=[write %s onto %s, read back] input=[%s]",
                UPDTFdPath(saved.get()).c_str(), device, path.c_str());
        CopyProgress counters;
        if (!UPDTWritePartition(ctx, counters, device, {saved.get(), st.st_size, path.c_str()},
                                __func__)) {
            VLOG_AT(LOG_ERR, "fail to restore [%s] on %s from %s", name.c_str(), device,
                    path.c_str());
            return -1;
        }
        if (SendFisEntry(plan, name.c_str(), old.flash_base, old.size, old.data_length) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
            return -1;
        }
    }
    return 0;
}

// The fixed-signature forms, on the context of the process's run.

int UPDTBackupOldPartition(const FIS_ENTRY* entries, int count)
{
    return UPDTBackupOldPartition(UPDTRunContext(), entries, count);
}

int UPDTDoPatch(const FIS_ENTRY* entries, int count)
{
    return UPDTDoPatch(UPDTRunContext(), entries, count);
}

int UPDTRollBack(const FIS_ENTRY* entries, int count)
{
    return UPDTRollBack(UPDTRunContext(), entries, count);
}
