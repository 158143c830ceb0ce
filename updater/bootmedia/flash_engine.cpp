// flash_engine.cpp: rewrites the boot images on raw flash, one partition after another in
// table order, and restores them from their saved copies when the run fails. A partition's
// FIS entry changes only after its image was written and read back equal. Names from the
// FIS directory and the update directory reach dd command lines quoted, one word each.
// Command lines and image paths are built to their full length, never cut at a fixed buffer
// size: a cut "rm -rf" or dd line could name another path than the one meant.
#define VLOG_MODULE "updater"
#include "flash_engine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <syslog.h>

#include "copy_verify.h"
#include "flash_journal.h"
#include "flash_plan.h"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"
#include "patchinfo.h"
#include "run_settings.h"
#include "status.h"
#include "updater_lib.h"

using vlibc::internal::ShellQuote;

namespace {

constexpr size_t kAttempts = 3;
constexpr size_t kWriteBuffer = 16384;
constexpr size_t kVerifyBuffer = 8192;

int SendFisEntry(const char* name, uint32_t flashBase, uint32_t size, uint32_t dataLength)
{
    FIS_ENTRY_UPDATE record;
    memset(&record, 0, sizeof record);
    // At most 15 characters; the rest of the field stays zero.
    memcpy(record.name, name, strnlen(name, sizeof record.name - 1));
    record.flash_base = flashBase;
    record.size = size;
    record.data_length = dataLength;
    return VELMMTDModifyFISEntry(gszDevMtdPartition, &record);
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

// One attempt at a partition: unlock, erase, write, read back. True when read back equal.
bool TryPartition(const PATCHINFO& rec, const char* device, const std::string& image,
                  size_t attempt)
{
    if (VELMMTDUnlock(device) < 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", "UPDTDoPatch", device);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%zd/%d]...", "updater", __LINE__,
           "UPDTDoPatch", device, attempt, static_cast<int>(kAttempts));
    if (VELMMTDErasePartition(device) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", "UPDTDoPatch");
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%zd/%d]...", "updater", __LINE__,
           "UPDTDoPatch", device, attempt, static_cast<int>(kAttempts));
    if (UPDTCopyFile(image.c_str(), device, rec.datalen, kWriteBuffer) < 0) return false;
    syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%zd/%d]...", "updater", __LINE__,
           "UPDTDoPatch", device, attempt, static_cast<int>(kAttempts));
    return UPDTVerifyFile(image.c_str(), device, rec.datalen, kVerifyBuffer) == 0;
}

} // namespace

int UPDTBackupOldPartition(const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error ");
        return -1;
    }
    // Saved copies without a journal are never used: the journal goes first.
    UPDTFlashJournalDiscard();
    const std::string dir = ShellQuote(UPDTBackupDirPath());
    const std::string cmd = "/bin/rm -rf " + dir + "; /bin/mkdir -p " + dir;
    syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
    if (UPDTExecute(cmd.c_str()) < 0) return -1;

    for (int i = 0; i < count; ++i) {
        const std::string name(flashplan::FisName(entries[i]));
        const char* device = SzUPDTGetDeviceByName(name.c_str());
        if (!device) {
            VLOG_AT(LOG_ERR, "fail to get device path");
            return -1;
        }
        const std::string command = "/bin/dd if=" + ShellQuote(device) +
                                    " of=" + ShellQuote(UPDTBackupPath(name)) + " bs=16384";
        VLOG_AT(LOG_ERR, "command=[%s]", command.c_str());
        if (UPDTExecute(command.c_str()) < 0) return -1;
        UPDTSetProgress('P', 30 + 5 * i);
    }
    // From here on the saved copies are what a later run restores if this one is killed.
    return UPDTFlashJournalRecord(entries, count);
}

int UPDTDoPatch(const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error ");
        return -1;
    }
    if (gPatchCount == 0) return 0;
    const int records = std::min(gPatchCount, kPatchSlots);

    for (int i = 0; i < records; ++i) {
        if (gPatchInfo[i].balance >= 0) continue;
        VLOG_AT(LOG_ERR, "NEED RESIZE THE PARTITION");
        if (ErrUPDTAdjustPartitionSize(gPatchInfo, records) < 0) {
            VLOG_AT(LOG_ERR, "fail to resize");
            return -1;
        }
        break;
    }

    // Every byte is written once and read back once.
    gBytesTotal = 0;
    for (int i = 0; i < records; ++i) {
        if (gPatchInfo[i].fneedupdate == 1) gBytesTotal += 2 * int64_t{gPatchInfo[i].datalen};
    }

    int64_t doneBefore = 0; // bytes of the partitions rewritten before this one
    for (int i = 0; i < records; ++i) {
        const PATCHINFO& rec = gPatchInfo[i];
        if (rec.fneedupdate != 1) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, rec.part);
            continue;
        }
        const char* device = SzUPDTGetDeviceByName(rec.part);
        if (!device) {
            VLOG_AT(LOG_ERR, "fail to get device path");
            return -1;
        }
        if (VELMMTDModifyPartitionSize(device, rec.start, rec.size) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        const std::string image = std::string(gRunSettings.updateDir) + "/" + rec.file;
        // A partition that already holds its image (read and compared before erasing, as a
        // run interrupted after writing it leaves it) is not erased again: every erase is a
        // window in which a power cut leaves the partition empty. Its FIS entry is still
        // checked below.
        if (rec.datalen > 0 && UPDTFlashHolds(device, image.c_str(), rec.datalen)) {
            syslog(LOG_ERR, "%s: [%s] already holds its image", __func__, rec.part);
            if (!FisEntryMatches(rec, entries, count) &&
                SendFisEntry(rec.part, rec.start, rec.size, rec.datalen) < 0) {
                syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
                return -1;
            }
            doneBefore += 2 * int64_t{rec.datalen};
            continue;
        }
        bool written = false;
        for (size_t attempt = 0; attempt < kAttempts && !written; ++attempt) {
            gBytesDone = doneBefore;
            if (gBytesTotal > 0)
                UPDTSetProgress('P', static_cast<int>(60 + gBytesDone * 40 / gBytesTotal));
            written = TryPartition(rec, device, image, attempt);
        }
        if (!written) {
            VLOG_FN(LOG_ERR, "Try to Update [%s] %zd counts failed ...", device, kAttempts);
            return -1;
        }
        if (SendFisEntry(rec.part, rec.start, rec.size, rec.datalen) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
            return -1;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, rec.part);
        doneBefore += 2 * int64_t{rec.datalen};
    }
    return 0;
}

int UPDTRollBack(const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error ");
        return -1;
    }
    if (gPatchCount == 0) return 0;
    const int records = std::min(gPatchCount, kPatchSlots);
    for (int i = 0; i < records; ++i) {
        const PATCHINFO& rec = gPatchInfo[i];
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
        const char* device = SzUPDTGetDeviceByName(rec.part);
        if (!device) {
            VLOG_AT(LOG_ERR, "fail to get device path");
            return -1;
        }
        if (VELMMTDModifyPartitionSize(device, old.flash_base, old.size) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        if (VELMMTDUnlock(device) < 0) {
            syslog(LOG_ERR, "%s: unlock [%s] fail", __func__, device);
            return -1;
        }
        VLOG_FN(LOG_ERR, "VELMMTDErasePartition(%s)...", device);
        if (VELMMTDErasePartition(device) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", __func__);
            return -1;
        }
        const std::string command = "/bin/dd if=" + ShellQuote(UPDTBackupPath(name)) +
                                    " of=" + ShellQuote(device) + " bs=131072";
        VLOG_AT(LOG_ERR, "command=[%s]", command.c_str());
        if (UPDTExecute(command.c_str()) < 0) return -1;
        if (SendFisEntry(name.c_str(), old.flash_base, old.size, old.data_length) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
            return -1;
        }
    }
    return 0;
}
