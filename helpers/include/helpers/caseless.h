// caseless.h: the case-insensitive comparison of the core library: UTF-8 to UTF-16,
// Unicode upper-casing and the root-locale collator, opened once per process.
#pragma once

#include "helpers/call_site.h"

#include <string>

namespace velm::base {

// Negative, zero or positive like strcmp. On failure (0x8000 conversion, 0x0200 memory,
// 0x0900 collator) *failed is set and 0 returned.
int CaselessCompare(const char* a, const char* b, bool* failed,
                    velm::base::CallSite caller = velm::base::CallSite::current());

// The collation key of `s` (upper-cased first): comparing two keys bytewise orders the
// strings as CaselessCompare does. False on failure (error state as above).
bool CaselessSortKey(const char* s, std::string* key,
                     velm::base::CallSite caller = velm::base::CallSite::current());

// `s` upper-cased with Unicode case mapping, as UTF-8 (keys of record databases).
bool CaselessUpperUtf8(const char* s, std::string* upper,
                       velm::base::CallSite caller = velm::base::CallSite::current());

} // namespace velm::base
