// kv_read.h: the one reader of a key's value in a key/value file, behind
// VLIBCFileGetKeyValue and the appliance's key reader program.
#pragma once

#include <string>

namespace vlibc::internal {

// One pass over `file`. Flags bit 0 clear: the first line of the key decides (one without a
// value makes the key absent); set: the last line of the key that has a value. 1 with the
// value in *value; 0 when the key has no value (*code 0x2000); -1 when the file cannot be
// opened (*code 0x0900) or read (0x0A00). The caller records the code: the error state names
// the public function's module.
int ReadKeyValue(const char* file, const char* key, int flags, std::string* value, int* code);

} // namespace vlibc::internal
