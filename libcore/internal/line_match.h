// line_match.h: the line rules of the line edits (file_line_match and the functions that
// find a line by a pattern): comments never match; the pattern at the start (0x2), at the
// end before the newline (0x4) or anywhere; 0x400 compares the Unicode upper-cased texts.
#pragma once

#include "helpers/call_site.h"

#include <string>
#include <string_view>

#include "helpers/file_rewrite.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

class LineMatcher {
  public:
    // False when the pattern could not be upper-cased for 0x400 (error state set, under the
    // module of `caller`, which matches() also records under).
    bool init(const char* pattern, int flags,
              velm::base::CallSite caller = velm::base::CallSite::current());
    // Whether `line` (with or without its "\n") matches. A line that cannot be upper-cased
    // does not match.
    bool matches(std::string_view line) const;

  private:
    std::string pattern_;
    int flags_ = 0;
    velm::base::CallSite caller_;
};

// The number (from 1) of the first matching line, or of the last with 0x1; 0 when none
// matches; -1 after a read error (nothing recorded: the caller names its code).
long FindMatchingLine(LineReader& reader, const LineMatcher& matcher, int flags);

} // namespace vlibc::internal
