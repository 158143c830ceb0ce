// file_add_section.cpp: appends a new section to a sectioned file, unless a section of that
// name exists. The file is appended to in place (created when missing), or through the atomic
// rewrite while a change guard is installed; the section starts on a line of its own.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "helpers/change_guard.h"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "vlibc.h"

using namespace velm::base;

namespace {

// The same through the atomic rewrite, for callers under a change guard (change_guard.h): a
// kept hard link of the old file must never change under it.
int AddSectionAtomic(const char* file, const char* section, PSZHASH hash, const char* format)
{
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = FileRewrite::kDefaultCreateMode;
    if (!rewrite.open(file, options)) return -1;
    for (std::string_view line : rewrite.lines()) {
        if (kv::IsHeaderOf(kv::Chomp(line), section)) return 0;
        if (!rewrite.write(line)) return -1;
    }
    if (rewrite.readFailed()) return -1;
    if (!VLIBCFileCheckFormat(format)) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    LineReader& reader = rewrite.reader();
    if ((!reader.sawLine() || !reader.lastEndedWithNewline()) && !rewrite.write("\n")) return -1;
    if (VLIBCSzHashToFile(rewrite.stream(), section, hash, format) != 0) {
        int code = VLIBCErrGet();
        return VERR(code ? code : VLIBC_ERR_WRITE_FAILED), -1;
    }
    return rewrite.commit() ? 1 : -1;
}

} // namespace

extern "C" int VLIBCFileAddSection(const char* file, const char* section, PSZHASH hash,
                                   const char* format)
{
    if (!file || !section || !hash) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (ChangeGuardActive()) return AddSectionAtomic(file, section, hash, format);
    UniqueFd fd(::open(file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;

    LineReader reader(fd.get());
    std::string_view line;
    while (reader.next(line))
        if (kv::IsHeaderOf(kv::Chomp(line), section)) return 0;
    if (reader.failed()) return -1;
    // A bad line format fails (as the hash writer would) before anything is written.
    if (!VLIBCFileCheckFormat(format)) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;

    const off_t before = ::lseek(fd.get(), 0, SEEK_END);
    UniqueFile out(::fdopen(fd.get(), "a"));
    if (!out) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    fd.release();
    // A section that cannot be written whole is taken out again: the file keeps its old
    // length rather than a section cut off in the middle of a line. What the stream still
    // buffers is dropped first, so that the close writes nothing after the cut.
    auto failed = [&](int code) {
        __fpurge(out.get());
        if (before >= 0 && ::ftruncate(fileno(out.get()), before) != 0) {
            // nothing more can be done; the error state names the write failure
        }
        return VERR(code), -1;
    };
    // An empty file, or one whose last line lacks "\n", gets a line end first: a new or
    // empty file therefore starts with an empty line.
    if ((!reader.sawLine() || !reader.lastEndedWithNewline()) && fputs("\n", out.get()) == EOF)
        return failed(VLIBC_ERR_WRITE_FAILED);
    if (VLIBCSzHashToFile(out.get(), section, hash, format) != 0) {
        int code = VLIBCErrGet();
        return failed(code ? code : VLIBC_ERR_WRITE_FAILED);
    }
    // The section is buffered: a write that fails (full disk, file-size limit) shows in the
    // flush, the sync or the close, and then the section is not added. (A file that cannot
    // be synced at all, EINVAL, is not a failed write.)
    if (fflush(out.get()) != 0 || (fsync(fileno(out.get())) != 0 && errno != EINVAL))
        return failed(VLIBC_ERR_WRITE_FAILED);
    if (fclose(out.release()) != 0) return VERR(VLIBC_ERR_WRITE_FAILED), -1;
    return 1;
}
