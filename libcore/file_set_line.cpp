// file_set_line.cpp: replaces (or, with no new line, deletes) the line of a plain text file
// that matches a pattern: the first, or the last with 0x1. Other programs read these files
// (ntp.conf, crontab-like tables), so the change goes through the atomic rewrite.
#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/line_edit.h"
#include "internal/line_match.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileSetLine(const char* file, const char* pattern, const char* newLine,
                                int flags)
{
    if (!file || !pattern || flags < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    LineMatcher matcher;
    if (!matcher.init(pattern, flags)) return -1;
    FileRewrite rewrite; // removes its temporary file unless committed
    if (!rewrite.open(file, LineEditRewriteOptions())) return -1;
    if (!rewrite.existed()) {
        // A missing file is created holding just the new line.
        if (newLine && !WriteLine(rewrite, newLine)) return -1;
        return rewrite.commit() ? 1 : -1;
    }

    // First pass: which line. No match leaves the file as it is.
    long target = FindMatchingLine(rewrite.reader(), matcher, flags);
    if (target < 0) return rewrite.readFailed(), -1;
    if (target == 0) return VERR(VLIBC_ERR_NOT_FOUND), 0;

    if (!rewrite.rewind()) return -1;
    long number = 0;
    for (std::string_view line : rewrite.lines()) {
        if (++number != target) {
            if (!rewrite.write(line)) return -1;
        } else if (newLine && !WriteLine(rewrite, newLine)) {
            return -1;
        }
    }
    return rewrite.commit() ? 1 : -1;
}
