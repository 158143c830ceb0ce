// conf_key_program.h: asks the appliance's key reader "/bin/get_key_value" whether a key of
// the factory defaults is yes. The RAID readers use it; they cache the answer per process.
#pragma once

#include <string>

namespace vlibc::internal {

// 1 when "/bin/get_key_value /etc.defaults/velminfo.conf <key>" prints a value starting with
// "yes" (any case) within its first 7 characters, else 0. Run without a shell. -1 when the
// program could not be started: errno tells why, and `command` holds the command line for
// the caller's log line (the reader's own module names itself in the log).
int DefaultsKeyIsYesByProgram(const char* key, std::string& command);

} // namespace vlibc::internal
