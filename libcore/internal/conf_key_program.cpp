// conf_key_program.cpp: runs "/bin/get_key_value" on the factory defaults and reads the
// start of what it prints. The program is run directly (no shell): nothing needs one.
#include "internal/conf_key_program.h"

#include <cerrno>
#include <string>
#include <strings.h>

#include "helpers/command.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

int DefaultsKeyIsYesByProgram(const char* key, std::string& command)
{
    static const char kProgram[] = "/bin/get_key_value";
    static const char kFile[] = "/etc.defaults/velminfo.conf";
    command = std::string(kProgram) + " " + kFile + " " + key;

    std::string out;
    CommandOptions options;
    options.output = &out;
    options.changesFiles = false; // a query
    const CommandOutcome outcome = RunCommand({kProgram, kFile, key}, options);
    if (!outcome.started()) {
        errno = outcome.value;
        return -1;
    }
    // A program that cannot be run may also show as the exit status 127 of a shell or an
    // emulator that ran in its place: the same failure.
    if (out.empty() && outcome.kind == CommandOutcome::Kind::Exited && outcome.value == 127) {
        errno = ENOENT;
        return -1;
    }
    return strncasecmp(out.c_str(), "yes", 3) == 0 ? 1 : 0;
}

} // namespace vlibc::internal
