// file_rewrite.cpp: the atomic rewrite through a temporary file beside the target, and the
// buffered line reader (see file_rewrite.h for the contract readers of the files rely on).
#include "helpers/file_rewrite.h"
#include "helpers/change_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "helpers/errors.h"

namespace velm::base {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kSmallestBuffer = 256;
constexpr size_t kTempPathMax = 4096; // the contract's buffer for "%s.XXXXXX"
constexpr size_t kSuffixLength = 6;
constexpr char kSuffixChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kUpperOrDigit = 36; // the first 36 of kSuffixChars

bool IsSuffixChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether `name` is a temporary file name of the target `base`: "base." plus six letters or
// digits, not all of them lower-case letters. Our own names always hold an upper-case letter
// or a digit; a name like "crontab.backup", which a person may give a copy, is never taken.
bool IsTempNameOf(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + 1 + kSuffixLength || !name.starts_with(base) ||
        name[base.size()] != '.')
        return false;
    bool marked = false;
    for (char c : name.substr(base.size() + 1)) {
        if (!IsSuffixChar(c)) return false;
        marked = marked || !(c >= 'a' && c <= 'z');
    }
    return marked;
}

// Whether `name` is "base." plus six letters or digits, any of them (mkstemp's names).
bool IsScratchNameOf(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + 1 + kSuffixLength || !name.starts_with(base) ||
        name[base.size()] != '.')
        return false;
    for (char c : name.substr(base.size() + 1))
        if (!IsSuffixChar(c)) return false;
    return true;
}

// "target." plus a random suffix whose first character is an upper-case letter or a digit.
std::string TempNameFor(const std::string& target)
{
    unsigned char random[kSuffixLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        for (auto& byte : random)
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string name = target + '.';
    name += kSuffixChars[random[0] % kUpperOrDigit];
    for (size_t i = 1; i < kSuffixLength; ++i)
        name += kSuffixChars[random[i] % 62];
    return name;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Removes the named temporary files of `base` in `dir` that were left by killed writers. A
// live writer holds an flock on its temporary file, so a file we can lock has no writer; it
// is removed only if the name still leads to the file we locked.
void RemoveLeftovers(const std::string& dir, std::string_view base, bool anySuffix = false)
{
    std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.c_str()));
    if (!listing) return;
    int dirFd = ::dirfd(listing.get());
    while (struct dirent* entry = ::readdir(listing.get())) {
        if (!IsTempNameOf(entry->d_name, base) &&
            !(anySuffix && IsScratchNameOf(entry->d_name, base)))
            continue;
        UniqueFd fd(::openat(dirFd, entry->d_name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held {
        }, named{};
        if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1)
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
}
// The first occurrence of `needle` (not empty) in [from, stop). memmem skips fastest through
// text without the needle, but sets up tables on every call; where hits come on nearly every
// line (`dense`), each is one call, so the first byte is looked for with memchr and the rest
// compared instead, and where that first byte is so frequent that this becomes a byte loop,
// the rest goes to memmem after all.
const char* Find(const char* from, const char* stop, std::string_view needle, bool dense)
{
    if (!dense)
        return static_cast<const char*>(memmem(from, stop - from, needle.data(), needle.size()));
    const char first = needle.front();
    const size_t rest = needle.size() - 1;
    const char* const start = from;
    size_t misses = 0;
    while (static_cast<size_t>(stop - from) > rest) {
        const char* at = static_cast<const char*>(std::memchr(from, first, stop - from - rest));
        if (!at) return nullptr;
        // Keys are short: a plain loop is cheaper here than a call of memcmp.
        size_t same = 0;
        while (same < rest && at[1 + same] == needle[1 + same])
            ++same;
        if (same == rest) return at;
        from = at + 1;
        if (++misses > 64 && misses * 8 > static_cast<size_t>(from - start))
            return static_cast<const char*>(
                memmem(from, stop - from, needle.data(), needle.size()));
    }
    return nullptr;
}

// Whether the line starting at `line` (before `stop`) may hold a hit the filter takes: it
// starts with one of the filter's leads, or with the needle followed by one of its follows
// or by the end of the data.
bool LineMayHold(const char* line, const char* stop, std::string_view needle,
                 const LineReader::HitFilter& filter)
{
    if (filter.leads.find(*line) != std::string_view::npos) return true;
    const size_t n = needle.size();
    if (static_cast<size_t>(stop - line) < n || std::memcmp(line, needle.data(), n) != 0)
        return false;
    return line + n == stop || filter.follows.find(line[n]) != std::string_view::npos;
}

#if defined(__SSE2__)
constexpr size_t kMaxByteSet = 8;

// Lanes of `bytes` equal to one of `set` (count values).
inline __m128i AnyOf(__m128i bytes, const __m128i* set, size_t count)
{
    __m128i any = _mm_setzero_si128();
    for (size_t i = 0; i < count; ++i)
        any = _mm_or_si128(any, _mm_cmpeq_epi8(bytes, set[i]));
    return any;
}
#endif

// The first line in [from, stop) that may hold a hit the filter takes (see LineMayHold),
// or stop. `from` is a line start. The needle holds no newline and does not begin with one
// of the leads.
const char* NextCandidateLine(const char* from, const char* stop, std::string_view needle,
                              const LineReader::HitFilter& filter)
{
    if (from >= stop) return stop;
    if (LineMayHold(from, stop, needle, filter)) return from;
    const char* at = from; // the newlines from here on are still to be looked at
#if defined(__SSE2__)
    const size_t n = needle.size();
    if (filter.leads.size() <= kMaxByteSet && filter.follows.size() <= kMaxByteSet) {
        // Sixteen bytes a round: which are newlines, and for the line after each, whether it
        // starts with a lead, or with the needle's first byte and has its last byte and a
        // follow where the needle would end. Only lines that pass all that are compared.
        __m128i leads[kMaxByteSet], follows[kMaxByteSet];
        for (size_t i = 0; i < filter.leads.size(); ++i)
            leads[i] = _mm_set1_epi8(filter.leads[i]);
        for (size_t i = 0; i < filter.follows.size(); ++i)
            follows[i] = _mm_set1_epi8(filter.follows[i]);
        const __m128i newline = _mm_set1_epi8('\n');
        const __m128i first = _mm_set1_epi8(needle.front());
        const __m128i last = _mm_set1_epi8(needle.back());
        auto load = [](const char* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        // The round reads up to at + n + 16, which must lie before stop.
        while (static_cast<size_t>(stop - at) > n + 16) {
            unsigned lines =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at), newline)));
            if (lines) {
                // Lines that start with a lead or the needle's first byte; of the latter only
                // those with its last byte and a follow where it would end.
                const __m128i start = load(at + 1);
                const __m128i led = AnyOf(start, leads, filter.leads.size());
                unsigned hits = lines & static_cast<unsigned>(_mm_movemask_epi8(
                                            _mm_or_si128(led, _mm_cmpeq_epi8(start, first))));
                if (hits) {
                    const __m128i ends =
                        _mm_and_si128(_mm_cmpeq_epi8(load(at + n), last),
                                      AnyOf(load(at + n + 1), follows, filter.follows.size()));
                    hits &= static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(led, ends)));
                }
                for (; hits; hits &= hits - 1) {
                    const char* line = at + __builtin_ctz(hits) + 1;
                    if (LineMayHold(line, stop, needle, filter)) return line;
                }
            }
            at += 16;
        }
    }
#endif
    while (at < stop) {
        const void* nl = std::memchr(at, '\n', stop - at);
        if (!nl) return stop;
        const char* line = static_cast<const char*>(nl) + 1;
        if (line < stop && LineMayHold(line, stop, needle, filter)) return line;
        at = line;
    }
    return stop;
}

// The first hit of `needle` starting in [from, end) that the filter's judge takes, or null;
// `first` is the first byte not yet handed out (a line start), `stop` the end of the complete
// lines. After `maxPassed` hits passed over it gives up: null, with `*resume` where the
// search would go on (else `*resume` is end).
const char* FirstTaken(const char* first, const char* from, const char* end, const char* stop,
                       std::string_view needle, LineReader::HitJudge judge, size_t maxPassed,
                       const char** resume)
{
    using Hit = LineReader::Hit;
    *resume = end;
    const char* hit = nullptr;
    for (size_t passed = 0; !hit && from < end; ++passed) {
        if (passed == maxPassed) {
            *resume = from;
            return nullptr;
        }
        // Where hits are dense, the next line often starts with the needle: a look there
        // first spares a search.
        const bool dense = passed > 8;
        if (dense && static_cast<size_t>(end - from) >= needle.size() &&
            std::memcmp(from, needle.data(), needle.size()) == 0)
            hit = from;
        else
            hit = Find(from, end, needle, dense);
        if (!hit) break;
        const char* past = hit + needle.size();
        Hit verdict =
            judge ? judge(std::string_view(first, hit - first),
                          std::string_view(hit, needle.size()), std::string_view(past, stop - past))
                  : Hit::Take;
        if (verdict == Hit::Pass) from = hit + 1;
        if (verdict == Hit::PassLine) {
            const void* nl = std::memchr(hit, '\n', stop - hit);
            from = nl ? static_cast<const char*>(nl) + 1 : stop;
        }
        if (verdict != Hit::Take) hit = nullptr;
    }
    return hit;
}

// Hits passed over before a search that may go by line starts does so.
constexpr size_t kDenseHits = 16;

} // namespace

void LineReader::reset(int fd)
{
    fd_ = fd;
    // A regular file smaller than a chunk gets a buffer of its size and the byte that shows
    // its end: the small files read at every start of the program then take no chunk from
    // the heap (which grows for it and shrinks again after). A file that grows meanwhile is
    // still read whole; the buffer grows as for a long line.
    size_t want = kReadChunk;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) < kReadChunk)
        want = std::max(static_cast<size_t>(st.st_size) + 1, kSmallestBuffer);
    if (capacity_ < want) {
        buffer_.reset(static_cast<char*>(std::malloc(want)));
        capacity_ = buffer_ ? want : 0;
    }
    begin_ = scanned_ = end_ = 0;
    eof_ = fd < 0;
    error_ = buffer_ ? 0 : ENOMEM;
    sawLine_ = lastNewline_ = false;
}

bool LineReader::fill()
{
    if (eof_ || error_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        // A line longer than the buffer. Growing by half (not doubling) keeps the buffer
        // within 1.5 times the longest line; realloc of a large block moves its pages
        // rather than copying them, so old and new are not both held.
        size_t grown = capacity_ + capacity_ / 2;
        char* bigger = static_cast<char*>(std::realloc(buffer_.get(), grown));
        if (!bigger) return error_ = ENOMEM, false;
        buffer_.release();
        buffer_.reset(bigger);
        capacity_ = grown;
    }
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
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

std::string_view LineReader::take(size_t end, bool newline)
{
    std::string_view line(buffer_.get() + begin_, end - begin_);
    begin_ = end;
    scanned_ = 0;
    sawLine_ = true;
    lastNewline_ = newline;
    return line;
}

bool LineReader::next(std::string_view& line)
{
    for (;;) {
        const char* from = buffer_.get() + begin_ + scanned_;
        size_t avail = end_ - begin_ - scanned_;
        if (const void* nl = std::memchr(from, '\n', avail)) {
            line = take(static_cast<const char*>(nl) - buffer_.get() + 1, true);
            return true;
        }
        scanned_ += avail;
        if (!fill()) {
            if (error_ || begin_ == end_) return false;
            line = take(end_, false); // last line without "\n"
            return true;
        }
    }
}

bool LineReader::nextContaining(std::string_view needle, std::string_view& line, HitFilter filter)
{
    if (needle.empty()) return next(line);
    bool candidate = false;
    while (nextStretch(needle, line, candidate, filter))
        if (candidate) return true;
    return false;
}

bool LineReader::nextStretch(std::string_view needle, std::string_view& bytes, bool& candidate,
                             HitFilter filter)
{
    for (;;) {
        const char* data = buffer_.get();
        // Search the complete lines only; at end of file the rest is a complete line.
        size_t limit = end_;
        if (!eof_) {
            const void* last = memrchr(data + begin_, '\n', end_ - begin_);
            limit = last ? static_cast<const char*>(last) - data + 1 : begin_;
        }
        if (limit > begin_) {
            // The first hit that the filter lets through; an empty needle hits every line.
            const char* const first = data + begin_;
            const char* const stop = data + limit;
            const char* hit = needle.empty() ? first : nullptr;
            const bool byLine = !hit && filter.judge && !filter.follows.empty() &&
                                needle.find('\n') == std::string_view::npos &&
                                filter.leads.find(needle.front()) == std::string_view::npos;
            // Hit by hit while hits are few (a search for the needle skips text fastest);
            // where they come densely and the filter allows, by line starts from the next
            // line on, searching only the lines that may hold a taken hit.
            const char* from = stop; // where a search given up goes on
            if (!hit)
                hit = FirstTaken(first, first, stop, stop, needle, filter.judge,
                                 byLine ? kDenseHits : SIZE_MAX, &from);
            while (!hit && from < stop) {
                // The rest of the line the search gave up in, then line by line.
                if (from == first || from[-1] == '\n') {
                    from = NextCandidateLine(from, stop, needle, filter);
                    if (from == stop) break;
                }
                const void* nl = std::memchr(from, '\n', stop - from);
                const char* lineEnd = nl ? static_cast<const char*>(nl) + 1 : stop;
                hit = FirstTaken(first, from, lineEnd, stop, needle, filter.judge, SIZE_MAX, &from);
            }
            candidate = hit != nullptr;
            if (!hit) {
                bytes = take(limit, data[limit - 1] == '\n');
                return true;
            }
            size_t at = hit - data;
            const void* start = memrchr(data + begin_, '\n', at - begin_);
            if (start) { // the lines before the hit's line first
                candidate = false;
                bytes = take(static_cast<const char*>(start) - data + 1, true);
                return true;
            }
            const void* nl = std::memchr(data + at, '\n', limit - at);
            bytes = nl ? take(static_cast<const char*>(nl) - data + 1, true) : take(limit, false);
            return true;
        }
        if (eof_ && begin_ == end_) return false;
        if (!fill() && (error_ || begin_ == end_)) return false;
    }
}

// The rewrite's failures are recorded under the module that made the rewrite (caller_), so
// that the error state names the public function's module rather than this helper.
FileRewrite::~FileRewrite()
{
    discard();
}

void FileRewrite::discard()
{
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
    out_.reset(); // closing the descriptor drops an unnamed file and the lock
    tempPath_.clear();
    procPath_.clear();
}

bool FileRewrite::open(const char* target, const Options& options)
{
    options_ = options;
    target_ = target;
    source_.reset(::open(target, O_RDONLY | O_CLOEXEC));
    if (!source_) {
        if (!(options.createMissing && errno == ENOENT)) {
            if (!options.quietOpenFailure) VERR_AT(caller_, VLIBC_ERR_OPEN_FAILED);
            return false;
        }
    } else {
        if (::fstat(source_.get(), &stat_) != 0)
            return VERR_AT(caller_, VLIBC_ERR_STAT_FAILED), false;
        if (S_ISDIR(stat_.st_mode)) return VERR_AT(caller_, VLIBC_ERR_OPEN_FAILED), false;
    }
    reader_.reset(source_.get());
    if (target_.size() + 1 + kSuffixLength >= kTempPathMax)
        return VERR_AT(caller_, VLIBC_ERR_OPEN_FAILED), false;

    dir_ = DirectoryOf(target_);
    const size_t slash = target_.rfind('/');
    RemoveLeftovers(dir_, slash == std::string::npos ? target_ : target_.substr(slash + 1));
    if (!createTemp()) return VERR_AT(caller_, VLIBC_ERR_OPEN_FAILED), false;
    ::setvbuf(out_.get(), nullptr, _IOFBF, kReadChunk);
    return true;
}

// The temporary file: unnamed in the target's directory where the file system and /proc
// allow linking it in later, else named "target.XXXXXX" (created exclusively, mode 0600).
// Either is flocked at once, so that no other rewrite takes it for a leftover.
bool FileRewrite::createTemp()
{
    UniqueFd fd;
    if (::access("/proc/self/fd", X_OK) == 0)
        fd.reset(::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd) {
        procPath_ = "/proc/self/fd/" + std::to_string(fd.get());
        tempPattern_ = target_ + ".XXXXXX";
    } else {
        for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
            std::string path = TempNameFor(target_);
            fd.reset(
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd) {
                tempPath_ = path;
                // A rewrite that listed the directory between the create and the lock may
                // hold it now and remove it: start over with another name.
                if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                    ::unlink(tempPath_.c_str());
                    tempPath_.clear();
                    fd.reset();
                }
            } else if (errno != EEXIST) {
                return false;
            }
        }
        if (!fd) return false;
    }
    if (procPath_.size() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    out_.reset(::fdopen(fd.get(), "w"));
    if (!out_) return discard(), false;
    fd.release();
    return true;
}

// Gives the unnamed temporary file a name beside the target, for the rename.
bool FileRewrite::linkTemp()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = TempNameFor(target_);
        if (::linkat(AT_FDCWD, procPath_.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tempPath_ = path;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool FileRewrite::rewind()
{
    if (!existed()) return reader_.reset(-1), true;
    if (::lseek(source_.get(), 0, SEEK_SET) != 0)
        return VERR_AT(caller_, options_.readErrorCode), false;
    reader_.reset(source_.get());
    return true;
}

bool FileRewrite::readFailed()
{
    if (!reader_.failed()) return false;
    if (!failed_) VERR_AT(caller_, options_.readErrorCode);
    failed_ = true;
    return true;
}

bool FileRewrite::write(std::string_view bytes)
{
    if (failed_ || !out_) return false;
    if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) == bytes.size())
        return true;
    VERR_ERRNO_AT(caller_, VLIBC_ERR_WRITE_FAILED);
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
    VERR_ERRNO_AT(caller_, VLIBC_ERR_WRITE_FAILED);
    failed_ = true;
    return false;
}

bool FileRewrite::printKeyValue(const char* format, const char* key, const char* value)
{
    if (failed_ || !out_) return false;
    if (std::fprintf(out_.get(), format, key, value) >= 0) return true;
    VERR_ERRNO_AT(caller_, VLIBC_ERR_WRITE_FAILED);
    failed_ = true;
    return false;
}

// True when the temporary file (flushed) holds exactly the bytes of the old file (a regular
// file): the rewrite would change nothing but the inode and the time stamps.
bool FileRewrite::sameAsOld()
{
    if (!existed() || !S_ISREG(stat_.st_mode)) return false;
    struct stat temp {};
    if (::fstat(fileno(out_.get()), &temp) != 0 || temp.st_size != stat_.st_size) return false;
    // The unnamed file is reached through its /proc link (a link to follow); a named one is
    // ours, made exclusively.
    UniqueFd written(procPath_.empty()
                         ? ::open(tempPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                         : ::open(procPath_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!written) return false;
    char a[4096], b[4096];
    for (off_t at = 0; at < stat_.st_size;) {
        const ssize_t got = ::pread(written.get(), a, sizeof a, at);
        if (got <= 0 || ::pread(source_.get(), b, static_cast<size_t>(got), at) != got ||
            std::memcmp(a, b, static_cast<size_t>(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

bool FileRewrite::commit()
{
    if (failed_ || !out_ || readFailed()) return false;
    // A file that would come out byte for byte as it is stays as it is: settings re-applied
    // at every start-up cost no flash write (and no journal) when nothing changed. A failed
    // flush (a full file system) fails the commit here: the stream may have dropped its
    // buffer, so nothing after it could be trusted.
    if (std::fflush(out_.get()) != 0)
        return VERR_ERRNO_AT(caller_, VLIBC_ERR_WRITE_FAILED), failed_ = true, false;
    if (sameAsOld()) {
        discard();
        return true;
    }
    // The change guard keeps the old target first (the configuration upgrade's journal).
    if (!BeforeChange(target_.c_str())) return failed_ = true, false;
    FILE* fp = out_.get();
    int fd = fileno(fp);
    bool ok = std::fflush(fp) == 0 && ::fsync(fd) == 0;
    if (ok) {
        if (existed()) {
            ok = ::fchown(fd, stat_.st_uid, stat_.st_gid) == 0 &&
                 ::fchmod(fd, stat_.st_mode & 07777) == 0;
        } else {
            mode_t mode = options_.createMode;
            if (options_.createMode == kDefaultCreateMode) {
                mode_t mask = ::umask(0);
                ::umask(mask);
                mode = 0666 & ~mask;
            }
            ok = ::fchmod(fd, mode) == 0;
        }
    }
    if (!ok) return VERR_ERRNO_AT(caller_, VLIBC_ERR_WRITE_FAILED), failed_ = true, false;
    if (!procPath_.empty() && !linkTemp())
        return VERR_AT(caller_, VLIBC_ERR_RENAME_FAILED), failed_ = true, false;
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0)
        return VERR_AT(caller_, VLIBC_ERR_RENAME_FAILED), failed_ = true, false;
    committed_ = true;
    tempPath_.clear();
    // The lock goes with the descriptor, after the name is gone.
    if (std::fclose(out_.release()) != 0)
        return VERR_ERRNO_AT(caller_, VLIBC_ERR_WRITE_FAILED), failed_ = true, false;
    // The rename is durable only once the directory is on disk.
    if (!SyncDirectoryOf(target_)) return VERR_ERRNO_AT(caller_, VLIBC_ERR_WRITE_FAILED), false;
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void RemoveTempLeftoversOf(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    RemoveLeftovers(DirectoryOf(target), base);
    // "tmp." marks the name as ours: mkstemp's suffix may be all lower-case.
    RemoveLeftovers(DirectoryOf(target), base + ".tmp", true);
}

bool SyncDirectoryOf(const std::string& path)
{
    UniqueFd fd(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return !fd || ::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS;
}

} // namespace velm::base
