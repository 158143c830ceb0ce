// line_edit.cpp: the shared parts of the rewriting line edits (see line_edit.h).
#include "internal/line_edit.h"

namespace vlibc::internal {

FileRewrite::Options LineEditRewriteOptions()
{
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = FileRewrite::kDefaultCreateMode;
    options.readErrorCode = 0x0A00;
    return options;
}

bool WriteLine(FileRewrite& rewrite, std::string_view line)
{
    return rewrite.write(line) && rewrite.write("\n");
}

} // namespace vlibc::internal
