// line_edit.cpp: the shared parts of the rewriting line edits (see line_edit.h).
#include "internal/line_edit.h"
#include "vlibc_err.h"

namespace vlibc::internal {

FileRewrite::Options LineEditRewriteOptions()
{
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = FileRewrite::kDefaultCreateMode;
    options.readErrorCode = VLIBC_ERR_READ_FAILED;
    return options;
}

bool WriteLine(FileRewrite& rewrite, std::string_view line)
{
    return rewrite.write(line) && rewrite.write("\n");
}

} // namespace vlibc::internal
