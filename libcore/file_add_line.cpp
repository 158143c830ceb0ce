// file_add_line.cpp: inserts a line into a plain text file before (or with 0x200 after) the
// line that matches a pattern, or as the first line (the last with 0x200) without a pattern.
// Insertions go through the atomic rewrite; only an append without a pattern writes to the
// file in place, and only while no change guard is installed (change_guard.h).
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/change_guard.h"
#include "helpers/errors.h"
#include "helpers/fd_io.h"
#include "internal/line_edit.h"
#include "internal/line_match.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

namespace {

// The new line at the end of the file, in place. A last line without its newline gets one
// first, so that the new line is never glued onto it.
int AppendInPlace(const char* file, const char* newLine)
{
    UniqueFd fd(open(file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return VERR(VLIBC_ERR_STAT_FAILED), -1;
    if (S_ISDIR(st.st_mode)) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    std::string bytes;
    char last = '\n';
    if (st.st_size > 0 && pread(fd.get(), &last, 1, st.st_size - 1) != 1)
        return VERR(VLIBC_ERR_READ_FAILED), -1;
    if (last != '\n') bytes += '\n';
    bytes += newLine;
    bytes += '\n';
    if (!WriteAll(fd.get(), bytes) || fsync(fd.get()) != 0 || close(fd.release()) != 0)
        return VERR_ERRNO(VLIBC_ERR_WRITE_FAILED), -1;
    return 1;
}

} // namespace

extern "C" int VLIBCFileAddLine(const char* file, const char* pattern, const char* newLine,
                                int flags)
{
    if (!file || !newLine || flags < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // At the end without a pattern: in place, unless a change guard keeps the old file (a
    // kept hard link must never change under it), then through the rewrite like the others.
    const bool atEnd = !pattern && (flags & VLIBC_LINE_AFTER);
    if (atEnd && !ChangeGuardActive()) return AppendInPlace(file, newLine);

    LineMatcher matcher;
    if (pattern && !matcher.init(pattern, flags)) return -1;
    FileRewrite rewrite; // removes its temporary file unless committed
    if (!rewrite.open(file, LineEditRewriteOptions())) return -1;
    if (!rewrite.existed()) {
        // A missing file is created holding just the new line.
        if (!WriteLine(rewrite, newLine)) return -1;
        return rewrite.commit() ? 1 : -1;
    }

    // The number of the line the new one goes before; without a pattern, the first line.
    long insertAt = atEnd ? LONG_MAX : 1;
    if (pattern) {
        long found = FindMatchingLine(rewrite.reader(), matcher, flags);
        if (found < 0) return rewrite.readFailed(), -1;
        if (found == 0) return VERR(VLIBC_ERR_NOT_FOUND), 0;
        insertAt = (flags & VLIBC_LINE_AFTER) ? found + 1 : found;
        if (!rewrite.rewind()) return -1;
    }

    long number = 0;
    for (std::string_view line : rewrite.lines()) {
        if (++number == insertAt && !WriteLine(rewrite, newLine)) return -1;
        if (!rewrite.write(line)) return -1;
    }
    if (insertAt > number) {
        // After the last line: a last line without its newline gets one first.
        LineReader& reader = rewrite.reader();
        if (reader.sawLine() && !reader.lastEndedWithNewline() && !rewrite.write("\n")) return -1;
        if (!WriteLine(rewrite, newLine)) return -1;
    }
    return rewrite.commit() ? 1 : -1;
}
