// file_rewrite.h: the one atomic rewrite of a configuration file, and the line reader it
// reads the old file with.
//
// Other programs read these files while we write them, so a file is never rewritten in
// place. The new content goes to a temporary file in the target's directory, which is
// flushed, fsynced, given the target's owner, group and mode bits (07777) and renamed onto
// the target; the directory is then fsynced too, so that after a power loss the target holds
// the new version, not the old one or nothing. Readers see the old file or the new one.
//
// The temporary file is unnamed where the file system allows it (O_TMPFILE): a writer killed
// while writing leaves nothing in the directory. At commit it is linked in as
// "%s.XXXXXX" and at once renamed onto the target. Where unnamed files are not supported it
// is created under that name from the start (exclusively, mode 0600). Either way a writer
// holds an flock on its temporary file for its whole life, and every rewrite first removes
// the named temporary files of the same target that no live writer holds (leftovers of
// writers killed earlier: a regular file "%s." plus six letters or digits, mode 0600, one
// link, unlocked). On every failure the temporary file is removed and the target is left
// byte for byte as it was.
//
//   FileRewrite rewrite;                      // removes its temporary file unless committed
//   if (!rewrite.open(file)) return -1;       // error state names the failure
//   for (std::string_view line : rewrite.lines())   // each line with its "\n", if any
//       if (!rewrite.write(line)) return -1;
//   return rewrite.commit() ? 1 : -1;
#pragma once

#include "helpers/call_site.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "helpers/unique.h"
#include "helpers/error_codes.h"

namespace velm::base {

// Reads a descriptor line by line through one growing buffer; lines of any length. A line
// is handed out as a view into the buffer, valid until the next call. The buffer grows by
// half when a line does not fit, so a file costs about 1.5 times its longest line.
class LineReader {
  public:
    // Narrows the hits of a search: `before` runs from the start of a line (the first byte
    // not yet handed out) to the hit, possibly over several lines; `after` from the end of
    // the hit to the end of the complete lines read.
    enum class Hit {
        Take,     // a candidate
        Pass,     // not a candidate; the search goes on after the hit's first byte
        PassLine, // no hit on the rest of this line can be a candidate either
    };
    using HitJudge = Hit (*)(std::string_view before, std::string_view hit, std::string_view after);
    struct HitFilter {
        constexpr HitFilter(HitJudge judge = nullptr) : judge(judge) {}
        constexpr HitFilter(HitJudge judge, std::string_view leads, std::string_view follows)
            : judge(judge), leads(leads), follows(follows)
        {
        }
        HitJudge judge;
        // What the judge promises, when `follows` is given: it takes no hit but one that
        // starts its line, or stands on a line starting with one of `leads`, and is followed
        // by one of `follows` or by the end of the data. The reader then looks at line starts
        // only, many at once, instead of at every hit of the needle.
        std::string_view leads;
        std::string_view follows;
    };

    LineReader() = default;
    explicit LineReader(int fd) { reset(fd); }
    // Starts over on `fd` (not owned; -1 reads as an empty file).
    void reset(int fd);

    // The next line including its "\n" (the last line may lack it); false at end of file
    // or after a read error (see failed()).
    bool next(std::string_view& line);
    // The next line that contains `needle`, skipping the others without splitting them: the
    // fast path for readers looking for one key (a line's key is a substring of the line).
    bool nextContaining(std::string_view needle, std::string_view& line,
                        HitFilter filter = nullptr);
    // The file in stretches, for writers that copy most of it unchanged: either a run of
    // complete lines none of which holds a hit of `needle` (candidate false), or the next
    // line that holds one (candidate true). Only candidates need a look line by line.
    bool nextStretch(std::string_view needle, std::string_view& bytes, bool& candidate,
                     HitFilter filter = nullptr);

    bool failed() const { return error_ != 0; }
    int error() const { return error_; } // errno of the failed read
    // Whether any line was read, and whether the last line handed out ended in "\n".
    bool sawLine() const { return sawLine_; }
    bool lastEndedWithNewline() const { return lastNewline_; }

    // Range form: for (std::string_view line : LineReader::Lines(reader)).
    class Lines {
      public:
        explicit Lines(LineReader& reader) : reader_(reader) {}
        class iterator {
          public:
            explicit iterator(LineReader* reader) : reader_(reader) { ++*this; }
            iterator() = default;
            std::string_view operator*() const { return line_; }
            iterator& operator++()
            {
                if (reader_ && !reader_->next(line_)) reader_ = nullptr;
                return *this;
            }
            bool operator!=(const iterator& other) const { return reader_ != other.reader_; }

          private:
            LineReader* reader_ = nullptr;
            std::string_view line_;
        };
        iterator begin() { return iterator(&reader_); }
        iterator end() { return iterator(); }

      private:
        LineReader& reader_;
    };

  private:
    bool fill(); // more bytes after the unread ones; false at end of file or on error
    std::string_view take(size_t end, bool newline);

    int fd_ = -1;
    UniqueMalloc<char> buffer_;
    size_t capacity_ = 0;
    size_t begin_ = 0;   // first unread byte
    size_t scanned_ = 0; // bytes from begin_ known to hold no "\n"
    size_t end_ = 0;     // end of the bytes read
    bool eof_ = false;
    int error_ = 0;
    bool sawLine_ = false;
    bool lastNewline_ = false;
};

// The rewrite of one target file (see the top of this header).
class FileRewrite {
  public:
    // Mode for a target created by the rewrite: 0666 less the process umask, as a plain
    // create would give.
    static constexpr int kDefaultCreateMode = -1;

    struct Options {
        // A missing target reads as an empty file and is created by the rename.
        bool createMissing = false;
        int createMode = 0644; // mode bits of a created target, or kDefaultCreateMode
        // Record nothing when the target cannot be opened (callers that report that
        // failure without a code).
        bool quietOpenFailure = false;
        // Code recorded for a read error on the old file.
        int readErrorCode = VLIBC_ERR_WRITE_FAILED;
    };

    // `caller` is where the rewrite is made: its failures are recorded under that module.
    explicit FileRewrite(velm::base::CallSite caller = velm::base::CallSite::current())
        : caller_(caller)
    {
    }
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;
    ~FileRewrite(); // removes the temporary file unless committed

    // Opens the target for reading (0x0900 when it cannot be opened, or names a directory;
    // 0x2700 when fstat fails) and creates the temporary file and its stream (0x0900).
    [[nodiscard]] bool open(const char* target, const Options& options);
    [[nodiscard]] bool open(const char* target) { return open(target, Options{}); }

    bool existed() const { return source_.get() >= 0; }
    const struct stat& targetStat() const { return stat_; }
    // Name of the temporary file, for messages; while it is unnamed, the form its name takes
    // at commit ("FILE.XXXXXX").
    const std::string& tempPath() const { return tempPath_.empty() ? tempPattern_ : tempPath_; }
    // True while the temporary file has no name in the directory.
    bool unnamed() const { return !procPath_.empty() && tempPath_.empty(); }

    // The old file's lines (each with its "\n", if any); see LineReader.
    LineReader& reader() { return reader_; }
    LineReader::Lines lines() { return LineReader::Lines(reader_); }
    // Reads the old file again from its start (for two-pass edits).
    [[nodiscard]] bool rewind();
    // True after a read error on the old file, which then records the read-error code.
    bool readFailed();

    // Writers to the temporary file; a failure records 0x0B00 (or the errno's code, for
    // example 0x2900 when the device is full) and the rewrite can no longer commit.
    [[nodiscard]] bool write(std::string_view bytes);
    [[nodiscard]] bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[nodiscard]] bool printKeyValue(const char* format, const char* key, const char* value);
    // The stream on the temporary file, for writers of their own (VLIBCSzHashToFile).
    FILE* stream() { return out_.get(); }

    // Flush, fsync, owner and mode (0x0B00 and the errno codes), link the unnamed file in
    // and rename it onto the target (0x2800), fsync the directory (0x0B00).
    // A read error on the old file fails the commit with the read-error code.
    [[nodiscard]] bool commit();
    // Removes the temporary file now; the target stays as it was.
    void discard();

  private:
    bool createTemp();
    bool linkTemp();
    bool sameAsOld();

    velm::base::CallSite caller_;
    Options options_;
    std::string target_;
    std::string dir_;         // directory of the target ("." for a bare name)
    std::string tempPath_;    // set once the temporary file has a name
    std::string procPath_;    // "/proc/self/fd/N" of an unnamed temporary file
    std::string tempPattern_; // "target.XXXXXX", the name form shown for an unnamed file
    UniqueFd source_;
    UniqueFile out_;
    struct stat stat_ {};
    LineReader reader_;
    bool failed_ = false;
    bool committed_ = false;
};

// The directory a path's last name is in: "." for a bare name, "/" for a name under the root.
std::string DirectoryOf(const std::string& path);

// Removes the temporary files of `target` that killed writers left beside it: the rewrite's
// "%s.XXXXXX" and the scratch copies "%s.tmp.XXXXXX" (regular, one link, no live writer).
void RemoveTempLeftoversOf(const std::string& target);

// Makes a rename into `path`'s directory durable: fsyncs the directory ("." for a bare name).
// File systems that cannot sync a directory (EINVAL, EROFS) count as success, and so does a
// directory that cannot be opened again (the rename has happened; nothing is left to undo).
// False with errno set when the sync fails.
[[nodiscard]] bool SyncDirectoryOf(const std::string& path);

} // namespace velm::base
