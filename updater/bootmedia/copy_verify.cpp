// copy_verify.cpp: writes an image onto a partition and reads it back. One read and one
// write (or two reads and one comparison) per buffer, with fixed buffers, so memory stays
// the same whatever the image size; the progress record is refreshed whenever it changes.
#define VLOG_MODULE "updater"
#include "copy_verify.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "status.h"
#include "update_context.h"

using vlibc::internal::UniqueFd;
using vlibc::internal::UniqueMalloc;

namespace {

// Adds a buffer to bytes done and reports the percentage. A record equal to the one this
// copy or verify pass wrote last is not written again: the file would not change, and the
// status-file write (open, lock, write, close) per buffer would cost more than the buffer.
class Progress {
  public:
    explicit Progress(CopyProgress& counters) : counters_(counters) {}

    void Add(ssize_t bytes)
    {
        counters_.done += bytes;
        // Without a total (a copy outside the flash engine) there is no bar to move.
        if (counters_.total <= 0) return;
        const int percent = static_cast<int>(60 + counters_.done * 40 / counters_.total);
        if (percent == last_) return;
        UPDTSetProgress('P', percent);
        last_ = percent;
    }

  private:
    CopyProgress& counters_;
    int last_ = -1;
};

// Reads until `size` bytes or the end of the file; the count read, or -1.
ssize_t ReadFull(int fd, char* buffer, size_t size)
{
    size_t have = 0;
    while (have < size) {
        ssize_t n = read(fd, buffer + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

// The file opened with `flags`, or an invalid descriptor after the open message.
UniqueFd OpenLogged(const char* path, int flags, const char* function)
{
    UniqueFd fd(open(path, flags));
    if (!fd)
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", "updater", __LINE__, function, path,
               errno, strerror(errno));
    return fd;
}

} // namespace

int UPDTCopyFile(CopyProgress& counters, const char* src, const char* dst, int64_t expected,
                 size_t bufSize)
{
    if (!src || !dst || expected == 0 || bufSize == 0) return -1;
    UniqueFd in = OpenLogged(src, O_RDONLY, __func__);
    if (!in) return -1;
    UniqueFd out = OpenLogged(dst, O_WRONLY, __func__);
    if (!out) return -1;
    UniqueMalloc<char> buffer(static_cast<char*>(malloc(bufSize)));
    if (!buffer) {
        VLOG_FN(LOG_ERR, "malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(bufSize), errno,
                strerror(errno));
        return -1;
    }
    long long copied = 0;
    Progress progress(counters);
    for (;;) {
        errno = 0;
        const ssize_t n = read(in.get(), buffer.get(), bufSize);
        if (n == 0) {
            if (copied != expected)
                VLOG_FN(LOG_ERR, "read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", src,
                        copied, static_cast<long long>(expected), errno, strerror(errno));
            return 0;
        }
        if (n < 0) {
            VLOG_FN(LOG_ERR, "read file [%s] error: (%d) %s.", src, errno, strerror(errno));
            return -1;
        }
        if (write(out.get(), buffer.get(), static_cast<size_t>(n)) != n) {
            VLOG_FN(LOG_ERR, "write file [%s] error: (%d) %s.", dst, errno, strerror(errno));
            return -1;
        }
        copied += n;
        progress.Add(n);
    }
}

int UPDTVerifyFile(CopyProgress& counters, const char* src, const char* dst, int64_t expected,
                   size_t bufSize)
{
    if (!src || !dst || expected == 0 || bufSize == 0) return -1;
    UniqueFd in = OpenLogged(src, O_RDONLY, __func__);
    if (!in) return -1;
    UniqueFd back = OpenLogged(dst, O_RDONLY, __func__);
    if (!back) return -1;
    UniqueMalloc<char> image(static_cast<char*>(malloc(bufSize)));
    UniqueMalloc<char> flash(static_cast<char*>(malloc(bufSize)));
    if (!image || !flash) {
        VLOG_FN(LOG_ERR, "malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(bufSize), errno,
                strerror(errno));
        return -1;
    }
    long long compared = 0;
    Progress progress(counters);
    for (;;) {
        errno = 0;
        const ssize_t n = read(in.get(), image.get(), bufSize);
        if (n == 0) {
            if (compared != expected)
                VLOG_FN(LOG_ERR, "read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", src,
                        compared, static_cast<long long>(expected), errno, strerror(errno));
            return 0;
        }
        if (n < 0) {
            VLOG_FN(LOG_ERR, "read file [%s] error: (%d) %s.", src, errno, strerror(errno));
            return -1;
        }
        errno = 0;
        if (ReadFull(back.get(), flash.get(), static_cast<size_t>(n)) != n) {
            VLOG_FN(LOG_ERR, "read file [%s] error: (%d) %s.", dst, errno, strerror(errno));
            return -1;
        }
        if (memcmp(image.get(), flash.get(), static_cast<size_t>(n)) != 0) {
            VLOG_FN(LOG_ERR, "compare file [%s] vs [%s] error at offset 0x%lld", src, dst,
                    compared);
            return -1;
        }
        compared += n;
        progress.Add(n);
    }
}

int UPDTCopyFile(const char* src, const char* dst, int64_t expected, size_t bufSize)
{
    return UPDTCopyFile(UPDTRunContext().plan.progress, src, dst, expected, bufSize);
}

int UPDTVerifyFile(const char* src, const char* dst, int64_t expected, size_t bufSize)
{
    return UPDTVerifyFile(UPDTRunContext().plan.progress, src, dst, expected, bufSize);
}
