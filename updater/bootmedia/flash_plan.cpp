// flash_plan.cpp: draws up the raw-flash plan before anything is written: per partition the
// image, its erase blocks, the spare blocks and whether it is rewritten at all (the boot
// loader only when it differs from the flash), and the re-partitioning that gives an image
// that outgrew its partition blocks from the partitions with most to spare.
#define VLOG_MODULE "updater"
#include "flash_plan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/command.h"
#include "helpers/errors.h"
#include "helpers/scratch_file.h"
#include "update_context.h"
#include "version.h"

using velm::base::CommandOutcome;
using velm::base::RunCommand;
using velm::base::ScratchFile;

namespace flashplan {

std::string_view FisName(const FIS_ENTRY& entry)
{
    return {entry.name, strnlen(entry.name, sizeof entry.name)};
}

bool NameEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

uint64_t BlocksFor(uint64_t bytes, uint32_t eraseBlockSize)
{
    return (bytes + eraseBlockSize - 1) / eraseBlockSize;
}

void PlanKeep(PATCHINFO& rec, const FIS_ENTRY& entry, uint32_t eraseBlockSize)
{
    rec.datalen = entry.data_length;
    rec.size = entry.size;
    rec.balance = static_cast<int>(entry.size / eraseBlockSize) -
                  static_cast<int>(BlocksFor(entry.data_length, eraseBlockSize));
    rec.start = entry.flash_base;
    rec.delta = 0;
    rec.fneedupdate = 0;
}

uint64_t PlanRewrite(PATCHINFO& rec, const FIS_ENTRY& entry, uint64_t fileSize,
                     uint32_t eraseBlockSize)
{
    const uint64_t blocks = BlocksFor(fileSize, eraseBlockSize);
    rec.datalen = static_cast<uint32_t>(fileSize);
    rec.size = entry.size;
    rec.balance = static_cast<int>(entry.size / eraseBlockSize) - static_cast<int>(blocks);
    rec.start = entry.flash_base;
    rec.delta = 0;
    rec.fneedupdate = 1;
    return blocks;
}

bool FitsFlash(uint64_t blocksNeeded, uint32_t flashSize, uint32_t eraseBlockSize)
{
    return blocksNeeded <= flashSize / eraseBlockSize;
}

} // namespace flashplan

using flashplan::FisName;
using flashplan::NameEquals;

const char* SzUPDTGetDeviceByName(const PatchContext& plan, const char* name)
{
    if (!name) {
        VLOG_AT(LOG_ERR, "parameter error");
        return nullptr;
    }
    for (const PartitionMapEntry& pair : plan.map) {
        if (pair.name[0] == '\0') break;
        if (NameEquals(pair.name, name)) return pair.device;
    }
    VLOG_AT(LOG_ERR, "unknown partition name [%s]", name);
    return nullptr;
}

int GetIdxByName(const char* name, const FIS_ENTRY* entries, int count)
{
    if (!name || !entries) {
        VLOG_AT(LOG_ERR, "parameter error");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (NameEquals(FisName(entries[i]), name)) return i;
    }
    VLOG_AT(LOG_ERR, "unknown partition name [%s]", name);
    return -1;
}

int UPDTIsFixedPartition(const char* name)
{
    static constexpr const char* kFixed[] = {"velmcfg", "vendor", "RedBoot Config",
                                             "FIS Directory"};
    if (!name) return 0;
    for (const char* fixed : kFixed) {
        if (NameEquals(fixed, name)) return 1;
    }
    return 0;
}

namespace {

// Appends 0xFF to `fd` until the file is `length` bytes long; false on a write failure.
bool PadWithErased(int fd, uint64_t length)
{
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    unsigned char erased[4096];
    memset(erased, 0xFF, sizeof erased);
    for (uint64_t have = static_cast<uint64_t>(end); have < length;) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof erased, length - have));
        ssize_t n = write(fd, erased, chunk);
        if (n <= 0) return false;
        have += static_cast<uint64_t>(n);
    }
    return true;
}

// The boot loader is rewritten only when its image, padded with erased bytes (0xFF) to the
// partition's length, has another checksum than the partition. Whenever the comparison
// cannot be made (a checksum that cannot be taken or reads nothing, a copy that cannot be
// made) the boot loader counts as different: keeping a boot loader that may be erased or
// half-written, as a killed run can leave it, is worse than writing it once more.
// `image` is the file's name (as logged), `path` where it is.
bool BootLoaderMatchesFlash(const char* image, const std::string& path, const char* device)
{
    char flashCrc[16] = "", flashBytes[16] = "";
    if (UPDTGetChecksum(device, flashCrc, flashBytes) < 0 || !*flashCrc) return false;

    // The temporary copy of the boot loader, made exclusively and removed on every path: the
    // copy never goes through a planted name in /tmp.
    ScratchFile temp("/tmp/imgbuff.tmp");
    if (!temp.ok()) {
        VLOG(LOG_ERR, "fail to create a temp file for Image (%s): (%d) %s", image, errno,
             strerror(errno));
        return false;
    }
    const CommandOutcome copied = RunCommand({"/bin/cp", path, temp.path()});
    if (!copied.succeeded()) {
        VLOG(LOG_ERR, "fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", image,
             copied.ShellStatus());
        return false;
    }
    if (!PadWithErased(temp.fd(), strtoull(flashBytes, nullptr, 10))) {
        VLOG(LOG_ERR, "fail to pad the temp file of Image (%s): (%d) %s", image, errno,
             strerror(errno));
        return false;
    }
    char imageCrc[16] = "", imageBytes[16] = "";
    if (UPDTGetChecksum(temp.path().c_str(), imageCrc, imageBytes) < 0 || !*imageCrc) return false;
    if (strcmp(flashCrc, imageCrc) != 0) return false;
    syslog(LOG_ERR, "Skipping %s due to the checksum matches", image);
    return true;
}

} // namespace

int UPDTInitPatchInfo(UpdateContext& ctx, const FIS_ENTRY* entries, int count)
{
    if (!entries || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error ");
        return -1;
    }
    PatchContext& plan = ctx.plan;
    const char* fisDevice = SzUPDTGetDeviceByName(plan, "FIS Directory");
    mtd_info_user info{};
    if (!fisDevice || VELMMTDGetDeviceInfo(fisDevice, &info, sizeof info) < 0) {
        VLOG_AT(LOG_ERR, "fail to get device info");
        return -1;
    }
    const uint32_t eraseBlockSize = plan.eraseBlockSize = info.erasesize;
    if (eraseBlockSize == 0) {
        VLOG_AT(LOG_ERR, "gEraseBlockSize == 0");
        return -1;
    }

    // The flash in use runs from the boot loader to the end of the FIS directory.
    uint32_t ulAddrMtd7 = 0, ulSizeMtd7 = 0, ulAddrMtd0 = 0;
    for (int i = 0; i < count; ++i) {
        if (NameEquals(FisName(entries[i]), "FIS Directory")) {
            ulAddrMtd7 = entries[i].flash_base;
            ulSizeMtd7 = entries[i].size;
        } else if (NameEquals(FisName(entries[i]), "RedBoot")) {
            ulAddrMtd0 = entries[i].flash_base;
        }
    }
    if (ulSizeMtd7 == 0 || ulAddrMtd7 <= ulAddrMtd0) {
        VLOG_AT(LOG_ERR, "ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx",
                static_cast<unsigned long>(ulAddrMtd7), static_cast<unsigned long>(ulAddrMtd0),
                static_cast<unsigned long>(ulSizeMtd7));
        VLOG_AT(LOG_ERR, "flashsize == 0");
        return -1;
    }
    const uint32_t flashSize = ulAddrMtd7 + ulSizeMtd7 - ulAddrMtd0;
    if (flashSize == 0) {
        VLOG_AT(LOG_ERR, "flashsize == 0");
        return -1;
    }
    syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", flashSize, eraseBlockSize);

    // The images are looked up in the update directory, whatever the current directory is.
    const int updateDir = UPDTUpdateDirFd(ctx);
    if (updateDir < 0) return -1;
    uint64_t blocksTotal = 0;
    for (int i = 0; i < plan.count && i < kPatchSlots && plan.info[i].part[0]; ++i) {
        PATCHINFO& rec = plan.info[i];
        const int idx = GetIdxByName(rec.part, entries, count);
        if (idx < 0) {
            VLOG_AT(LOG_ERR, "get idx of partition %d [%s] fail", i, rec.part);
            return -1;
        }
        const FIS_ENTRY& entry = entries[idx];
        uint64_t blocks = 0;
        struct stat st;
        if (fstatat(updateDir, rec.file, &st, 0) != 0) {
            VLOG_AT(LOG_ERR, "file [%s] not included in the patch package ", rec.file);
            flashplan::PlanKeep(rec, entry, eraseBlockSize);
        } else if (strcmp(rec.file, "RedBoot.msys") == 0 &&
                   BootLoaderMatchesFlash(rec.file,
                                          std::string(UPDTUpdateDirPath(ctx)) + "/" + rec.file,
                                          "/dev/mtd0")) {
            flashplan::PlanKeep(rec, entry, eraseBlockSize);
        } else {
            blocks = flashplan::PlanRewrite(rec, entry, static_cast<uint64_t>(st.st_size),
                                            eraseBlockSize);
        }
        blocksTotal += blocks;
        syslog(LOG_ERR,
               "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] "
               "nblock[%d] balance[%d] fneedupdate[%d]",
               rec.part, rec.file, rec.start, static_cast<int>(rec.size),
               static_cast<unsigned long>(rec.datalen), static_cast<int>(blocks), rec.balance,
               rec.fneedupdate);
    }
    if (!flashplan::FitsFlash(blocksTotal, flashSize, eraseBlockSize)) {
        VLOG_AT(LOG_ERR, "the binary size exceeds flash size limit(total = %d)",
                static_cast<int>(blocksTotal));
        return -1;
    }
    return 0;
}

int ErrUPDTAdjustPartitionSize(PATCHINFO* table, int count, uint32_t eraseBlockSize)
{
    if (!table || count <= 0) {
        VLOG_AT(LOG_ERR, "parameter error");
        return -1;
    }
    // Phase 1: one block at a time from the movable partition with most spare blocks (ties
    // stay with the earlier record) to each partition whose image does not fit.
    for (int r = 0; r < count; ++r) {
        while (table[r].balance < 0) {
            int donor = 0;
            for (int i = 1; i < count; ++i) {
                if (i == r || UPDTIsFixedPartition(table[i].part) ||
                    NameEquals(table[i].part, "RedBoot.msys"))
                    continue;
                if (table[i].balance > table[donor].balance) donor = i;
            }
            if (table[donor].balance <= 0) {
                VLOG_AT(LOG_ERR, "negative balance");
                return -1;
            }
            table[donor].balance -= 1;
            table[donor].delta -= 1;
            table[r].delta += 1;
            table[r].balance += 1;
        }
    }
    // Phase 2: each movable partition moves by the growth of those before it and grows or
    // shrinks by its own delta; whatever moves or changes size is rewritten.
    int shift = 0;
    for (int i = 0; i < count && table[i].part[0]; ++i) {
        PATCHINFO& rec = table[i];
        if (UPDTIsFixedPartition(rec.part)) continue;
        if (shift == 0 && rec.delta == 0) continue;
        rec.start += static_cast<uint32_t>(static_cast<int64_t>(shift) * eraseBlockSize);
        rec.size += static_cast<uint32_t>(static_cast<int64_t>(rec.delta) * eraseBlockSize);
        rec.fneedupdate = 1;
        shift += rec.delta;
    }
    return 0;
}

// The fixed-signature forms, on the context of the process's run.

const char* SzUPDTGetDeviceByName(const char* name)
{
    return SzUPDTGetDeviceByName(UPDTRunContext().plan, name);
}

int UPDTInitPatchInfo(const FIS_ENTRY* entries, int count)
{
    return UPDTInitPatchInfo(UPDTRunContext(), entries, count);
}

int ErrUPDTAdjustPartitionSize(PATCHINFO* table, int count)
{
    return ErrUPDTAdjustPartitionSize(table, count, UPDTRunContext().plan.eraseBlockSize);
}
