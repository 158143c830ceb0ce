// file_add_section.cpp: appends a new section to a sectioned file, unless a section of that
// name exists. The file is appended to in place (created when missing); the section starts
// on a line of its own.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "internal/errors.h"
#include "internal/file_rewrite.h"
#include "internal/kv_line.h"
#include "vlibc.h"

using namespace vlibc::internal;

extern "C" int VLIBCFileAddSection(const char* file, const char* section, PSZHASH hash,
                                   const char* format)
{
    if (!file || !section || !hash) return VERR(0x0D00), -1;
    UniqueFd fd(::open(file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return VERR(0x0900), -1;

    LineReader reader(fd.get());
    std::string_view line;
    while (reader.next(line))
        if (kv::IsHeaderOf(kv::Chomp(line), section)) return 0;
    if (reader.failed()) return -1;
    // A bad line format fails (as the hash writer would) before anything is written.
    if (!VLIBCFileCheckFormat(format)) return VERR(0x0D00), -1;

    UniqueFile out(::fdopen(fd.get(), "a"));
    if (!out) return VERR(0x0900), -1;
    fd.release();
    // An empty file, or one whose last line lacks "\n", gets a line end first: a new or
    // empty file therefore starts with an empty line.
    if ((!reader.sawLine() || !reader.lastEndedWithNewline()) && fputs("\n", out.get()) == EOF)
        return VERR_ERRNO(0x0B00), -1;
    if (VLIBCSzHashToFile(out.get(), section, hash, format) != 0) return -1;
    fflush(out.get());
    fsync(fileno(out.get()));
    if (fclose(out.release()) != 0) return VERR_ERRNO(0x0B00), -1;
    return 1;
}
