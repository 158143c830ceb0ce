// file_copy.cpp: the atomic copy of a whole file (see file_copy.h).
#include "helpers/file_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "helpers/errors.h"
#include "helpers/fd_io.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"

namespace velm::base {

CopyResult CopyFileAtomic(const char* source, const char* target, int createMode, CallSite caller)
{
    if (!source || !target) return VERR_AT(caller, VLIBC_ERR_INVALID_ARGUMENT), CopyResult::Failed;
    // Non-blocking, so that opening a pipe put in the source's place does not wait for a
    // writer; the flag is dropped once the file is known to be regular.
    UniqueFd in(::open(source, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in) return VERR_ERRNO_AT(caller, VLIBC_ERR_OPEN_FAILED), CopyResult::Failed;
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return VERR_ERRNO_AT(caller, VLIBC_ERR_STAT_FAILED), CopyResult::Failed;
    if (!S_ISREG(st.st_mode)) return VERR_AT(caller, VLIBC_ERR_WRONG_TYPE), CopyResult::Failed;
    ::fcntl(in.get(), F_SETFL, O_RDONLY);
    std::string content;
    if (!ReadAll(in.get(), &content))
        return VERR_ERRNO_AT(caller, VLIBC_ERR_READ_FAILED), CopyResult::Failed;

    FileRewrite rewrite(caller);
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode =
        createMode == kSourceMode ? static_cast<int>(st.st_mode & 0777) : createMode;
    if (!rewrite.open(target, options)) return CopyResult::Failed;
    if (rewrite.existed()) {
        std::string old;
        for (std::string_view line : rewrite.lines())
            old.append(line);
        if (rewrite.readFailed()) return CopyResult::Failed;
        if (old == content) {
            rewrite.discard();
            return CopyResult::Unchanged;
        }
    }
    if (!rewrite.write(content) || !rewrite.commit()) return CopyResult::Failed;
    return CopyResult::Copied;
}

} // namespace velm::base
