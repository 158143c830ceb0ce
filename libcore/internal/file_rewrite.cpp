// file_rewrite.cpp: the atomic rewrite through a temporary file beside the target, and the
// buffered line reader (see file_rewrite.h for the contract readers of the files rely on).
#include "internal/file_rewrite.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "internal/errors.h"

namespace vlibc::internal {

namespace {
// Size of each read into the line reader's buffer (its starting size) and of the output stream's
// buffer.
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kTempPathMax = 4096; // the contract's buffer for "%s.XXXXXX"
} // namespace

// A negative fd starts the reader at end of file, so a missing source reads as empty; the buffer
// only ever grows.
void LineReader::reset(int fd)
{
    fd_ = fd;
    if (buffer_.size() < kReadChunk) buffer_.resize(kReadChunk);
    begin_ = scanned_ = end_ = 0;
    eof_ = fd < 0;
    error_ = 0;
    sawLine_ = lastNewline_ = false;
}

bool LineReader::fill()
{
    if (eof_ || error_) return false;
    // Moving the unread bytes to the front means end_ reaches the buffer's size only when one
    // unfinished line fills the whole buffer: with 65536 bytes, begin_ 60000 and end_ 65536, 5536
    // bytes move and end_ becomes 5536.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2); // a line longer than the buffer
    for (;;) {
        // Each read retries on EINTR; end of file and other errors are kept in eof_ and error_, so
        // later calls return false at once.
        ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        if (errno != EINTR) {
            error_ = errno;
            return false;
        }
    }
}

// The view runs from begin_ to end, newline included when present; it points into the buffer, so
// it is valid only until the next fill moves or resizes it.
std::string_view LineReader::take(size_t end, bool newline)
{
    std::string_view line(buffer_.data() + begin_, end - begin_);
    begin_ = end;
    scanned_ = 0;
    sawLine_ = true;
    lastNewline_ = newline;
    return line;
}

bool LineReader::next(std::string_view& line)
{
    for (;;) {
        // scanned_ counts bytes of the current line already searched without a newline, so a long
        // line is not searched again after each fill.
        const char* from = buffer_.data() + begin_ + scanned_;
        size_t avail = end_ - begin_ - scanned_;
        if (const void* nl = std::memchr(from, '\n', avail)) {
            line = take(static_cast<const char*>(nl) - buffer_.data() + 1, true);
            return true;
        }
        scanned_ += avail;
        if (!fill()) {
            // A read error ends reading even with a partial line left; at end of file, remaining
            // bytes form a last line without a newline.
            if (error_ || begin_ == end_) return false;
            line = take(end_, false); // last line without "\n"
            return true;
        }
    }
}

bool LineReader::nextContaining(std::string_view needle, std::string_view& line)
{
    // An empty needle would match every line, so it behaves as next.
    if (needle.empty()) return next(line);
    for (;;) {
        char* data = buffer_.data();
        // Search the complete lines only; at end of file the rest is a complete line.
        size_t limit = end_;
        if (!eof_) {
            const void* last = memrchr(data + begin_, '\n', end_ - begin_);
            // Only bytes up to the last newline are searched before end of file; with no newline,
            // limit is begin_ and nothing is searched until more bytes arrive.
            limit = last ? static_cast<const char*>(last) - data + 1 : begin_;
        }
        if (limit > begin_) {
            const void* hit = memmem(data + begin_, limit - begin_, needle.data(), needle.size());
            if (hit) {
                size_t at = static_cast<const char*>(hit) - data;
                // The match's line starts after the previous newline, or at begin_ when the match
                // lies in the first line.
                const void* start = memrchr(data + begin_, '\n', at - begin_);
                begin_ = start ? static_cast<const char*>(start) - data + 1 : begin_;
                const void* nl = std::memchr(data + at, '\n', limit - at);
                if (nl)
                    line = take(static_cast<const char*>(nl) - data + 1, true);
                else
                    line = take(limit, false);
                return true;
            }
            // With no match, every complete line is skipped and only the unfinished tail stays for
            // the next fill.
            begin_ = limit;
            scanned_ = 0;
        }
        if (eof_ && begin_ == end_) return false;
        // At end of file with bytes left, the loop runs once more with limit at end_, searching
        // the final line.
        if (!fill() && (error_ || begin_ == end_)) return false;
    }
}

// The rewrite's failures are recorded under the module that made the rewrite (caller_), so
// that the error state names the public function's module rather than this helper.
FileRewrite::~FileRewrite()
{
    discard();
}

// Repeated calls are harmless: tempPath_ is empty after the first, and a committed temporary is
// never unlinked.
void FileRewrite::discard()
{
    out_.reset();
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

// The temporary lives beside the target so that the rename in commit replaces it within one
// directory; a missing target is accepted only with createMissing, and then reads as empty.
bool FileRewrite::open(const char* target, const Options& options)
{
    options_ = options;
    target_ = target;
    source_.reset(::open(target, O_RDONLY | O_CLOEXEC));
    if (!source_) {
        if (!(options.createMissing && errno == ENOENT)) {
            if (!options.quietOpenFailure) VERR_AT(caller_, 0x0900);
            return false;
        }
    } else {
        if (::fstat(source_.get(), &stat_) != 0) return VERR_AT(caller_, 0x2700), false;
        if (S_ISDIR(stat_.st_mode)) return VERR_AT(caller_, 0x0900), false;
    }
    reader_.reset(source_.get());

    char path[kTempPathMax];
    int n = snprintf(path, sizeof path, "%s.XXXXXX", target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return VERR_AT(caller_, 0x0900), false;
    // Created exclusively with mode 0600; the final owner and mode are set in commit.
    UniqueFd fd(::mkostemp(path, O_CLOEXEC)); // created exclusively, mode 0600
    if (!fd) return VERR_AT(caller_, 0x0900), false;
    tempPath_ = path;
    out_.reset(::fdopen(fd.get(), "w"));
    if (!out_) return VERR_AT(caller_, 0x0900), discard(), false;
    // Once fdopen succeeds the stream owns the descriptor, so the guard gives it up.
    fd.release();
    ::setvbuf(out_.get(), nullptr, _IOFBF, kReadChunk);
    return true;
}

bool FileRewrite::rewind()
{
    // Restarting the reader lets a caller make a second pass over the source.
    if (!existed()) return reader_.reset(-1), true;
    if (::lseek(source_.get(), 0, SEEK_SET) != 0)
        return VERR_AT(caller_, options_.readErrorCode), false;
    reader_.reset(source_.get());
    return true;
}

bool FileRewrite::readFailed()
{
    if (!reader_.failed()) return false;
    // The read error code is recorded once, however often the failure is checked.
    if (!failed_) VERR_AT(caller_, options_.readErrorCode);
    failed_ = true;
    return true;
}

bool FileRewrite::write(std::string_view bytes)
{
    // After the first failure every write returns false, so the recorded error stays the first
    // one.
    if (failed_ || !out_) return false;
    if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) == bytes.size())
        return true;
    VERR_ERRNO_AT(caller_, 0x0B00);
    failed_ = true;
    return false;
}

bool FileRewrite::printf(const char* format, ...)
{
    if (failed_ || !out_) return false;
    va_list ap;
    va_start(ap, format);
    int n = std::vfprintf(out_.get(), format, ap);
    va_end(ap);
    if (n >= 0) return true;
    VERR_ERRNO_AT(caller_, 0x0B00);
    failed_ = true;
    return false;
}

bool FileRewrite::printKeyValue(const char* format, const char* key, const char* value)
{
    if (failed_ || !out_) return false;
    if (std::fprintf(out_.get(), format, key, value) >= 0) return true;
    VERR_ERRNO_AT(caller_, 0x0B00);
    failed_ = true;
    return false;
}

bool FileRewrite::commit()
{
    if (failed_ || !out_ || readFailed()) return false;
    FILE* fp = out_.get();
    int fd = fileno(fp);
    // Data is flushed and synced before the rename, so the replaced file's content is already on
    // disk; an existing target's owner, group and permission bits carry over.
    bool ok = std::fflush(fp) == 0 && ::fsync(fd) == 0;
    if (ok) {
        if (existed()) {
            ok = ::fchown(fd, stat_.st_uid, stat_.st_gid) == 0 &&
                 ::fchmod(fd, stat_.st_mode & 07777) == 0;
        } else {
            mode_t mode = options_.createMode;
            if (options_.createMode == kDefaultCreateMode) {
                // umask can only be read by setting it, so it is set and restored at once; with
                // umask 022 the new file gets 0644.
                mode_t mask = ::umask(0);
                ::umask(mask);
                mode = 0666 & ~mask;
            }
            ok = ::fchmod(fd, mode) == 0;
        }
    }
    if (!ok) return VERR_ERRNO_AT(caller_, 0x0B00), failed_ = true, false;
    if (std::fclose(out_.release()) != 0)
        return VERR_ERRNO_AT(caller_, 0x0B00), failed_ = true, false;
    // On a failed rename the temporary is left for discard, which unlinks it.
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0)
        return VERR_AT(caller_, 0x2800), failed_ = true, false;
    // Marking the rewrite committed keeps discard from unlinking the file now at the target's
    // name.
    committed_ = true;
    tempPath_.clear();
    return true;
}

} // namespace vlibc::internal
