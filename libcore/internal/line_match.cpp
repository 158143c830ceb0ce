// line_match.cpp: the line rules of the line edits (see line_match.h).
#include "internal/line_match.h"

#include "vlibc_file.h"
#include "helpers/caseless.h"
#include "helpers/kv_line.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

bool LineMatcher::init(const char* pattern, int flags, velm::base::CallSite caller)
{
    flags_ = flags;
    caller_ = caller;
    // With 0x400 the pattern is upper-cased once here, and matches() upper-cases each line the
    // same way.
    if (flags & VLIBC_LINE_CASELESS) return CaselessUpperUtf8(pattern, &pattern_, caller_);
    pattern_ = pattern;
    return true;
}

bool LineMatcher::matches(std::string_view line) const
{
    // Comments are rejected on the line as given, before any upper-casing.
    if (kv::IsComment(line)) return false;
    std::string upper;
    if (flags_ & VLIBC_LINE_CASELESS) {
        // The view is copied so the conversion gets a NUL-terminated string.
        if (!CaselessUpperUtf8(std::string(line).c_str(), &upper, caller_)) return false;
        line = upper;
    }
    // 0x2 wins when 0x4 is also set.
    if (flags_ & VLIBC_LINE_BEGIN) return line.starts_with(pattern_);
    if (flags_ & VLIBC_LINE_END) return kv::Chomp(line).ends_with(pattern_);
    return line.find(pattern_) != std::string_view::npos;
}

long FindMatchingLine(LineReader& reader, const LineMatcher& matcher, int flags)
{
    long number = 0, found = 0;
    std::string_view line;
    while (reader.next(line)) {
        ++number;
        if (!matcher.matches(line)) continue;
        found = number;
        // With 0x1 the scan goes on, and found keeps the number of the last match.
        if (!(flags & VLIBC_LINE_LAST)) break;
    }
    // A read error gives -1 even after a match was found.
    if (reader.failed()) return -1;
    return found;
}

} // namespace vlibc::internal
