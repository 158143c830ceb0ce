// file_rewrite.h: the one atomic rewrite of a configuration file, and the line reader it
// reads the old file with.
//
// Other programs read these files while we write them, so a file is never rewritten in
// place: the new content goes to a unique temporary file beside the target ("%s.XXXXXX",
// created exclusively with mode 0600), which is flushed, fsynced, given the target's owner,
// group and mode bits (07777), closed and renamed onto the target. Readers see the old file
// or the new one. On every failure after the temporary file exists it is removed and the
// target is left byte for byte as it was; a crash leaves at most the stray temporary file.
//
//   FileRewrite rewrite;                      // removes its temporary file unless committed
//   if (!rewrite.open(file)) return -1;       // error state names the failure
//   for (std::string_view line : rewrite.lines())   // each line with its "\n", if any
//       if (!rewrite.write(line)) return -1;
//   return rewrite.commit() ? 1 : -1;
#pragma once

#include <cstddef>
#include <cstdio>
#include <source_location>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "internal/unique.h"

namespace vlibc::internal {

// Reads a descriptor line by line through one growing buffer; lines of any length. A line
// is handed out as a view into the buffer, valid until the next call.
class LineReader {
  public:
    LineReader() = default;
    explicit LineReader(int fd) { reset(fd); }
    // Starts over on `fd` (not owned; -1 reads as an empty file).
    void reset(int fd);

    // The next line including its "\n" (the last line may lack it); false at end of file
    // or after a read error (see failed()).
    bool next(std::string_view& line);
    // The next line that contains `needle`, skipping the others without splitting them: the
    // fast path for readers looking for one key (a line's key is a substring of the line).
    bool nextContaining(std::string_view needle, std::string_view& line);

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
    std::vector<char> buffer_;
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
        int readErrorCode = 0x0B00;
    };

    // `caller` is where the rewrite is made: its failures are recorded under that module.
    explicit FileRewrite(std::source_location caller = std::source_location::current())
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
    const std::string& tempPath() const { return tempPath_; }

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

    // Flush, fsync, owner and mode, close (0x0B00 and the errno codes), rename (0x2800).
    // A read error on the old file fails the commit with the read-error code.
    [[nodiscard]] bool commit();
    // Removes the temporary file now; the target stays as it was.
    void discard();

  private:
    std::source_location caller_;
    Options options_;
    std::string target_;
    std::string tempPath_;
    UniqueFd source_;
    UniqueFile out_;
    struct stat stat_ {};
    LineReader reader_;
    bool failed_ = false;
    bool committed_ = false;
};

} // namespace vlibc::internal
