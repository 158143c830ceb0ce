// conf_key_program.cpp: runs "/bin/get_key_value" on the factory defaults and reads the
// start of what it prints. The program is run directly (no shell): nothing needs one.
#include "internal/conf_key_program.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/proc_child.h"
#include "helpers/unique.h"

extern char** environ;

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

int DefaultsKeyIsYesByProgram(const char* key, std::string& command)
{
    static const char kProgram[] = "/bin/get_key_value";
    static const char kFile[] = "/etc.defaults/velminfo.conf";
    command = std::string(kProgram) + " " + kFile + " " + key;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(kProgram), const_cast<char*>(kFile), const_cast<char*>(key),
                    nullptr};
    ChildWaitScope waitScope;
    pid_t pid = -1;
    int err = posix_spawn(&pid, kProgram, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.reset();
    if (err != 0) {
        readEnd.reset();
        errno = err;
        return -1;
    }

    char out[8] = {};
    size_t got = 0;
    while (got < 7) {
        ssize_t n = ::read(readEnd.get(), out + got, 7 - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    readEnd.reset();
    int status = 0;
    WaitChild(pid, &status);
    // posix_spawn may also report a program that cannot be run as the child's exit status
    // 127 rather than as its own error (it does under user-mode emulation): the same failure.
    if (got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        errno = ENOENT;
        return -1;
    }
    return strncasecmp(out, "yes", 3) == 0 ? 1 : 0;
}

} // namespace vlibc::internal
