// conf_key_program.h: asks the appliance's key reader "/bin/get_key_value" whether a key of
// the factory defaults is yes. The RAID readers use it; they cache the answer per process.
#pragma once

namespace vlibc::internal {

// 1 when "/bin/get_key_value /etc.defaults/velminfo.conf <key>" prints a value starting with
// "yes" (any case) within its first 7 characters, else 0. Run without a shell.
int DefaultsKeyIsYesByProgram(const char* key);

} // namespace vlibc::internal
