// line_edit.h: what the rewriting line edits (file_set_line, file_add_line) share.
#pragma once

#include <string_view>

#include "helpers/file_rewrite.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

// The rewrite options of the line edits: a missing file is created (mode as a plain create
// gives) and a read error on the old file records 0x0A00.
FileRewrite::Options LineEditRewriteOptions();

// Writes `line` and "\n" to the rewrite.
bool WriteLine(FileRewrite& rewrite, std::string_view line);

} // namespace vlibc::internal
