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
#include <syslog.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "status.h"
#include "update_context.h"
#include "velm_mtd.h"

using vlibc::internal::UniqueFd;
using vlibc::internal::UniqueMalloc;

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
                    const Names* names)
{
    UniqueMalloc<char> image = Buffer(bufSize, kVerifyPass);
    UniqueMalloc<char> flash = Buffer(bufSize, kVerifyPass);
    if (!image || !flash) return -1;
    uint64_t compared = 0;
    while (compared < limit) {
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
               int64_t expected, size_t bufSize)
{
    Progress progress(ctx, counters);
    const int64_t compared =
        ComparePass(in, back, std::numeric_limits<uint64_t>::max(), bufSize, &progress, &names);
    if (compared < 0) return -1;
    LogShort(kVerifyPass, names, compared, expected);
    return 0;
}

// One attempt at a partition: unlock, erase, write, read back. True when read back equal.
bool TryPartition(UpdateContext& ctx, CopyProgress& counters, const char* device,
                  const PartitionImage& image, const char* caller, size_t attempt)
{
    if (VELMMTDUnlock(device) < 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", caller, device);
        return false;
    }
    PASS_LOG(caller, "Try to Erase MTD Partition(%s), [%zd/%d]...", device, attempt,
             static_cast<int>(kPartitionAttempts));
    if (VELMMTDErasePartition(device) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", caller);
        return false;
    }
    const Names names{image.name, device};
    PASS_LOG(caller, "Try to Write MTD Partition(%s), [%zd/%d]...", device, attempt,
             static_cast<int>(kPartitionAttempts));
    UniqueFd out = OpenLogged(device, O_WRONLY, kCopyPass);
    if (!out || CopyPass(ctx, counters, image.fd, out.get(), names, image.length,
                         kPartitionWriteBuffer) < 0)
        return false;
    out.reset();
    PASS_LOG(caller, "Try to Verify MTD Partition(%s), [%zd/%d]...", device, attempt,
             static_cast<int>(kPartitionAttempts));
    UniqueFd back = OpenLogged(device, O_RDONLY, kVerifyPass);
    return back && VerifyPass(ctx, counters, image.fd, back.get(), names, image.length,
                              kPartitionVerifyBuffer) == 0;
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
                        const PartitionImage& image, const char* caller)
{
    const int64_t start = counters.done;
    for (size_t attempt = 0; attempt < kPartitionAttempts; ++attempt) {
        counters.done = start;
        if (counters.total > 0)
            UPDTReportProgress(ctx, 'P',
                               static_cast<int>(60 + counters.done * 40 / counters.total));
        if (TryPartition(ctx, counters, device, image, caller, attempt)) return true;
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
