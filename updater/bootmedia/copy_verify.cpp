// copy_verify.cpp: writes an image onto a partition and reads it back. One read and one
// write (or two reads and one comparison) per buffer, with fixed buffers, so memory stays
// the same whatever the image size; the progress record is refreshed whenever it changes.
// The image is read by position from offset 0, so that one open image serves every attempt.
#define VLOG_MODULE "updater"
#include "copy_verify.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "status.h"
#include "update_context.h"
#include "velm_mtd.h"

using velm::base::UniqueFd;
using velm::base::UniqueMalloc;

// "updater:<line>(<pass>) ": the form of the flash engine's lines, naming the pass (the
// write "UPDTCopyFile", the read-back "UPDTVerifyFile") or the caller of the writer.
#define PASS_LOG(pass, fmt, ...)                                                                   \
    syslog(LOG_ERR, "%s:%d(%s) " fmt, VLOG_MODULE, __LINE__, (pass)__VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr const char* kCopyPass = "UPDTCopyFile";
constexpr const char* kVerifyPass = "UPDTVerifyFile";

// Adds a buffer to bytes done and reports the percentage. A record equal to the one this
// copy or verify pass wrote last is not written again: the file would not change, and the
// status-file write (open, lock, write, close) per buffer would cost more than the buffer.
class Progress {
  public:
    Progress(UpdateContext& ctx, CopyProgress& counters) : ctx_(ctx), counters_(counters) {}

    void Add(ssize_t bytes)
    {
        counters_.done += bytes;
        // Without a total (a copy outside the flash engine) there is no bar to move.
        if (counters_.total <= 0) return;
        const int percent = static_cast<int>(60 + counters_.done * 40 / counters_.total);
        if (percent == last_) return;
        UPDTReportProgress(ctx_, 'P', percent);
        last_ = percent;
    }

  private:
    UpdateContext& ctx_;
    CopyProgress& counters_;
    int last_ = -1;
};

// Reads until `size` bytes or the end of the file, from `offset` when it is not negative,
// else from the file's position; the count read, or -1.
ssize_t ReadFull(int fd, char* buffer, size_t size, off_t offset = -1)
{
    size_t have = 0;
    while (have < size) {
        ssize_t n = offset < 0
                        ? read(fd, buffer + have, size - have)
                        : pread(fd, buffer + have, size - have, offset + static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

// The file opened with `flags`, or an invalid descriptor after the open message.
UniqueFd OpenLogged(const char* path, int flags, const char* pass)
{
    UniqueFd fd(open(path, flags | O_CLOEXEC));
    if (!fd) PASS_LOG(pass, "open [%s] error: (%d) %s.", path, errno, strerror(errno));
    return fd;
}

UniqueMalloc<char> Buffer(size_t size, const char* pass)
{
    UniqueMalloc<char> buffer(static_cast<char*>(malloc(size)));
    if (!buffer)
        PASS_LOG(pass, "malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(size), errno,
                 strerror(errno));
    return buffer;
}

// The names of a pass's two files in its log lines.
struct Names {
    const char* src;
    const char* dst;
};

void LogShort(const char* pass, const Names& names, long long done, int64_t expected)
{
    if (done != expected)
        PASS_LOG(pass, "read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", names.src,
                 done, static_cast<long long>(expected), errno, strerror(errno));
}

// Writes the source `in`, from offset 0 to its end, to `out`. 0 / -1 (logged); a length
// other than `expected` is only logged.
int CopyPass(UpdateContext& ctx, CopyProgress& counters, int in, int out, const Names& names,
             int64_t expected, size_t bufSize)
{
    UniqueMalloc<char> buffer = Buffer(bufSize, kCopyPass);
    if (!buffer) return -1;
    long long copied = 0;
    Progress progress(ctx, counters);
    for (;;) {
        errno = 0;
        const ssize_t n = ReadFull(in, buffer.get(), bufSize, static_cast<off_t>(copied));
        if (n == 0) {
            LogShort(kCopyPass, names, copied, expected);
            return 0;
        }
        if (n < 0) {
            PASS_LOG(kCopyPass, "read file [%s] error: (%d) %s.", names.src, errno,
                     strerror(errno));
            return -1;
        }
        if (write(out, buffer.get(), static_cast<size_t>(n)) != n) {
            PASS_LOG(kCopyPass, "write file [%s] error: (%d) %s.", names.dst, errno,
                     strerror(errno));
            return -1;
        }
        copied += n;
        progress.Add(n);
    }
}

// The comparison loop of every read-back: the source `in` from offset 0 against the start
// of `back`, two buffers of `bufSize` bytes, until `limit` bytes or the source's end. The
// bytes compared, or -1 on a read failure or a difference (logged when `names` is given).
int64_t ComparePass(int in, int back, uint64_t limit, size_t bufSize, Progress* progress,
                    const Names* names, uint64_t* failedAt = nullptr)
{
    UniqueMalloc<char> image = Buffer(bufSize, kVerifyPass);
    UniqueMalloc<char> flash = Buffer(bufSize, kVerifyPass);
    if (!image || !flash) return -1;
    uint64_t compared = 0;
    if (failedAt) *failedAt = 0;
    while (compared < limit) {
        if (failedAt) *failedAt = compared;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(bufSize, limit - compared));
        errno = 0;
        const ssize_t n = ReadFull(in, image.get(), want, static_cast<off_t>(compared));
        if (n == 0) break;
        if (n < 0) {
            if (names)
                PASS_LOG(kVerifyPass, "read file [%s] error: (%d) %s.", names->src, errno,
                         strerror(errno));
            return -1;
        }
        errno = 0;
        if (ReadFull(back, flash.get(), static_cast<size_t>(n)) != n) {
            if (names)
                PASS_LOG(kVerifyPass, "read file [%s] error: (%d) %s.", names->dst, errno,
                         strerror(errno));
            return -1;
        }
        if (memcmp(image.get(), flash.get(), static_cast<size_t>(n)) != 0) {
            if (names)
                PASS_LOG(kVerifyPass, "compare file [%s] vs [%s] error at offset 0x%lld",
                         names->src, names->dst, static_cast<long long>(compared));
            return -1;
        }
        compared += static_cast<uint64_t>(n);
        if (progress) progress->Add(n);
    }
    return static_cast<int64_t>(compared);
}

// Compares the source `in` (to its end) with the start of `back`. 0 / -1 (logged); a length
// other than `expected` is only logged.
int VerifyPass(UpdateContext& ctx, CopyProgress& counters, int in, int back, const Names& names,
               int64_t expected, size_t bufSize, uint64_t* failedAt = nullptr)
{
    Progress progress(ctx, counters);
    const int64_t compared = ComparePass(in, back, std::numeric_limits<uint64_t>::max(), bufSize,
                                         &progress, &names, failedAt);
    if (compared < 0) return -1;
    LogShort(kVerifyPass, names, compared, expected);
    return 0;
}

// The erase blocks of one attempt at a partition: which are erased, which get image bytes
// written, and how many image bytes each block holds (0 beyond the image).
struct BlockPlan {
    uint32_t eraseSize = 0;
    std::vector<uint32_t> imageBytes;
    std::vector<char> erase;
    std::vector<char> write;
    bool any = false; // some block is erased or written
};

bool AllErased(const char* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](char c) { return c == static_cast<char>(0xFF); });
}

// Compares every erase block of the partition with what it is to hold (the image, then
// erased bytes to the partition's end), reading the flash once. A block that differs is
// written where it holds image bytes and erased first unless it is erased already; a block
// whose read-back failed in an earlier attempt (`distrusted`) is erased and written whatever
// the comparison says. False (logged) when the geometry, the image or the flash cannot be
// read, or the image does not fit.
bool PlanBlocks(const char* device, const PartitionImage& image, std::vector<char>& distrusted,
                BlockPlan& plan)
{
    mtd_info_user info{};
    if (VELMMTDGetDeviceInfo(device, &info, sizeof info) < 0) return false;
    if (info.erasesize == 0 || info.size % info.erasesize != 0) {
        PASS_LOG(kCopyPass, "bad geometry of [%s]: size %u, erase block %u", device, info.size,
                 info.erasesize);
        return false;
    }
    const uint32_t blocks = info.size / info.erasesize;
    plan.eraseSize = info.erasesize;
    plan.imageBytes.assign(blocks, 0);
    plan.erase.assign(blocks, 0);
    plan.write.assign(blocks, 0);
    distrusted.resize(blocks, 0);
    UniqueFd flash = OpenLogged(device, O_RDONLY, kVerifyPass);
    UniqueMalloc<char> wanted = Buffer(info.erasesize, kVerifyPass);
    UniqueMalloc<char> held = Buffer(info.erasesize, kVerifyPass);
    if (!flash || !wanted || !held) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        const off_t offset = static_cast<off_t>(b) * info.erasesize;
        errno = 0;
        const ssize_t n = ReadFull(image.fd, wanted.get(), info.erasesize, offset);
        if (n < 0) {
            PASS_LOG(kCopyPass, "read file [%s] error: (%d) %s.", image.name, errno,
                     strerror(errno));
            return false;
        }
        memset(wanted.get() + n, 0xFF, info.erasesize - static_cast<size_t>(n));
        errno = 0;
        if (ReadFull(flash.get(), held.get(), info.erasesize, offset) !=
            static_cast<ssize_t>(info.erasesize)) {
            PASS_LOG(kVerifyPass, "read file [%s] error: (%d) %s.", device, errno, strerror(errno));
            return false;
        }
        plan.imageBytes[b] = static_cast<uint32_t>(n);
        if (!distrusted[b] && memcmp(wanted.get(), held.get(), info.erasesize) == 0) continue;
        plan.write[b] = n > 0;
        plan.erase[b] = distrusted[b] || !AllErased(held.get(), info.erasesize);
        plan.any = true;
    }
    char more = 0;
    if (ReadFull(image.fd, &more, 1, static_cast<off_t>(info.size)) != 0) {
        PASS_LOG(kCopyPass, "write file [%s] error: (%d) %s.", device, ENOSPC, strerror(ENOSPC));
        return false;
    }
    return true;
}

// Erases the blocks the plan marks, one request per run of adjacent blocks. The blocks of a
// run whose erase failed are in no known state: they become `distrusted`.
bool EraseBlocks(const char* device, const BlockPlan& plan, std::vector<char>& distrusted)
{
    UniqueFd fd(open(device, O_RDWR | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "Could not open MTD device: %s, errno = %d", device, errno);
        return false;
    }
    const size_t blocks = plan.erase.size();
    for (size_t b = 0; b < blocks;) {
        if (!plan.erase[b]) {
            ++b;
            continue;
        }
        size_t end = b;
        while (end < blocks && plan.erase[end])
            ++end;
        erase_info_user region{static_cast<uint32_t>(b * plan.eraseSize),
                               static_cast<uint32_t>((end - b) * plan.eraseSize)};
        if (ioctl(fd.get(), MEMERASE, &region) < 0) {
            syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d", device, errno);
            std::fill(distrusted.begin() + static_cast<ptrdiff_t>(b),
                      distrusted.begin() + static_cast<ptrdiff_t>(end), 1);
            return false;
        }
        b = end;
    }
    return true;
}

// Writes the image bytes of the blocks the plan marks, kPartitionWriteBuffer at a time; the
// bytes of the blocks left alone count as done as the write passes them. A block whose write
// failed is partly programmed: it becomes `distrusted`.
bool WriteBlocks(Progress& progress, int out, const PartitionImage& image, const char* device,
                 const BlockPlan& plan, std::vector<char>& distrusted)
{
    UniqueMalloc<char> buffer = Buffer(kPartitionWriteBuffer, kCopyPass);
    if (!buffer) return false;
    long long total = 0;
    for (size_t b = 0; b < plan.write.size(); ++b) {
        const uint32_t bytes = plan.imageBytes[b];
        total += bytes;
        if (!plan.write[b]) {
            if (bytes > 0) progress.Add(bytes);
            continue;
        }
        const off_t start = static_cast<off_t>(b) * plan.eraseSize;
        for (uint32_t done = 0; done < bytes;) {
            const size_t want = std::min<size_t>(kPartitionWriteBuffer, bytes - done);
            errno = 0;
            const ssize_t n = ReadFull(image.fd, buffer.get(), want, start + done);
            if (n <= 0) {
                PASS_LOG(kCopyPass, "read file [%s] error: (%d) %s.", image.name, errno,
                         strerror(errno));
                return false;
            }
            if (pwrite(out, buffer.get(), static_cast<size_t>(n), start + done) != n) {
                PASS_LOG(kCopyPass, "write file [%s] error: (%d) %s.", device, errno,
                         strerror(errno));
                distrusted[b] = 1;
                return false;
            }
            done += static_cast<uint32_t>(n);
            progress.Add(n);
        }
    }
    LogShort(kCopyPass, Names{image.name, device}, total, image.length);
    return true;
}

// One attempt at a partition: compare block by block; when some block differs, unlock,
// erase and write only those blocks, and read the whole image back. True when the flash
// holds the image (compared equal, or read back equal); `wrote` tells whether it was changed.
bool TryPartition(UpdateContext& ctx, CopyProgress& counters, const char* device,
                  const PartitionImage& image, const char* caller, size_t attempt,
                  std::vector<char>& distrusted, bool& wrote)
{
    BlockPlan plan;
    if (!PlanBlocks(device, image, distrusted, plan)) return false;
    Progress progress(ctx, counters);
    if (!plan.any) {
        // Nothing to change: the comparison read every byte the read-back would.
        uint64_t bytes = 0;
        for (uint32_t n : plan.imageBytes)
            bytes += n;
        progress.Add(static_cast<ssize_t>(2 * bytes));
        return true;
    }
    if (VELMMTDUnlock(device) < 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", caller, device);
        return false;
    }
    PASS_LOG(caller, "Try to Erase MTD Partition(%s), [%zd/%d]...", device, attempt,
             static_cast<int>(kPartitionAttempts));
    wrote = true;
    if (!EraseBlocks(device, plan, distrusted)) {
        syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", caller);
        return false;
    }
    PASS_LOG(caller, "Try to Write MTD Partition(%s), [%zd/%d]...", device, attempt,
             static_cast<int>(kPartitionAttempts));
    UniqueFd out = OpenLogged(device, O_WRONLY, kCopyPass);
    if (!out || !WriteBlocks(progress, out.get(), image, device, plan, distrusted)) return false;
    out.reset();
    PASS_LOG(caller, "Try to Verify MTD Partition(%s), [%zd/%d]...", device, attempt,
             static_cast<int>(kPartitionAttempts));
    UniqueFd back = OpenLogged(device, O_RDONLY, kVerifyPass);
    if (!back) return false;
    uint64_t failedAt = 0;
    if (VerifyPass(ctx, counters, image.fd, back.get(), Names{image.name, device}, image.length,
                   kPartitionVerifyBuffer, &failedAt) == 0)
        return true;
    // A block that read back wrong is erased and rewritten by the next attempt, whatever it
    // compares.
    const size_t block = static_cast<size_t>(failedAt / plan.eraseSize);
    if (block < distrusted.size()) distrusted[block] = 1;
    return false;
}

// The fixed-signature passes, by path.
int PassByPath(bool copy, CopyProgress& counters, const char* src, const char* dst,
               int64_t expected, size_t bufSize)
{
    if (!src || !dst || expected == 0 || bufSize == 0) return -1;
    const char* pass = copy ? kCopyPass : kVerifyPass;
    UniqueFd in = OpenLogged(src, O_RDONLY, pass);
    if (!in) return -1;
    UniqueFd other = OpenLogged(dst, copy ? O_WRONLY : O_RDONLY, pass);
    if (!other) return -1;
    const Names names{src, dst};
    UpdateContext& ctx = UPDTRunContext();
    return copy ? CopyPass(ctx, counters, in.get(), other.get(), names, expected, bufSize)
                : VerifyPass(ctx, counters, in.get(), other.get(), names, expected, bufSize);
}

} // namespace

bool UPDTWritePartition(UpdateContext& ctx, CopyProgress& counters, const char* device,
                        const PartitionImage& image, const char* caller, bool* wrote)
{
    const int64_t start = counters.done;
    std::vector<char> distrusted;
    bool changed = false;
    for (size_t attempt = 0; attempt < kPartitionAttempts; ++attempt) {
        counters.done = start;
        if (counters.total > 0)
            UPDTReportProgress(ctx, 'P',
                               static_cast<int>(60 + counters.done * 40 / counters.total));
        const bool held =
            TryPartition(ctx, counters, device, image, caller, attempt, distrusted, changed);
        if (wrote) *wrote = changed;
        if (held) return true;
    }
    return false;
}

bool UPDTPartitionHolds(const char* device, int image, uint64_t length)
{
    UniqueFd flash(open(device, O_RDONLY | O_CLOEXEC));
    return flash && image >= 0 &&
           ComparePass(image, flash.get(), length, 65536, nullptr, nullptr) ==
               static_cast<int64_t>(length);
}

int UPDTCopyFile(CopyProgress& counters, const char* src, const char* dst, int64_t expected,
                 size_t bufSize)
{
    return PassByPath(true, counters, src, dst, expected, bufSize);
}

int UPDTVerifyFile(CopyProgress& counters, const char* src, const char* dst, int64_t expected,
                   size_t bufSize)
{
    return PassByPath(false, counters, src, dst, expected, bufSize);
}

int UPDTCopyFile(const char* src, const char* dst, int64_t expected, size_t bufSize)
{
    return UPDTCopyFile(UPDTRunContext().plan.progress, src, dst, expected, bufSize);
}

int UPDTVerifyFile(const char* src, const char* dst, int64_t expected, size_t bufSize)
{
    return UPDTVerifyFile(UPDTRunContext().plan.progress, src, dst, expected, bufSize);
}
