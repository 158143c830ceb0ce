// kv_read.h: the one reader of a key's value in a key/value file, behind
// VLIBCFileGetKeyValue and the appliance's key reader program.
#pragma once

#include <functional>
#include <string_view>

namespace velm::base {

// Receives a value that becomes the result, as a view into the reader's buffer that is
// valid only during the call (so that a long value is not copied on the way).
using ValueSink = std::function<void(std::string_view value)>;

// One pass over `file`. Flags bit 0 clear: the first line of the key decides (one without a
// value makes the key absent) and `take` is called at most once; set: `take` is called for
// each line of the key that has a value, and the last call is the result. 1 when a value was
// taken; 0 when the key has no value (*code 0x2000); -1 when the file cannot be opened
// (*code 0x0900) or read (0x0A00). The caller records the code: the error state names the
// public function's module.
int ReadKeyValue(const char* file, const char* key, int flags, const ValueSink& take, int* code);

} // namespace velm::base
