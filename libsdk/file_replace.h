// file_replace.h: replaces the whole content of a configuration file through the one atomic
// rewrite (readers see the old file or the new one; a replaced file keeps its owner and
// mode, a new one gets `createMode`). Shared by the device library's file writers.
#pragma once

#include <string_view>

namespace velmsdk {

// True on success; on failure the error state names the rewrite's failure and the file is
// left as it was.
bool ReplaceFile(const char* path, std::string_view content, int createMode = 0644);

// True when `value` is non-empty, at most `max` bytes, and only letters, digits and the
// characters of `extra`: a value that a shell sourcing a "KEY=value" file reads as itself.
bool PlainWord(const char* value, size_t max, const char* extra);

} // namespace velmsdk
