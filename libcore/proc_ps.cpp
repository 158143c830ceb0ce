// proc_ps.cpp: finds processes by a pattern over the process listing, as the appliance's
// scripts do with "ps | grep". The listing prints the pid first on every line; the pattern
// is a grep pattern and enters the command line only in quoted form, so no pattern can
// change the command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/proc_child.h"
#include "helpers/scratch_file.h"
#include "helpers/shell_quote.h"
#include "helpers/unique.h"

using namespace velm::base;

namespace {

// The procps listing in the appliance's form: pid first, then user, size, state and the
// whole command line, without a header line (a header carries no pid).
constexpr const char* kPsList = "/bin/ps -e -ww -o pid=,user=,vsz=,stat=,args=";

// "/bin/grep -e PATTERN": -e keeps a pattern that starts with "-" from being an option.
std::string GrepCommand(const char* pattern)
{
    return "/bin/grep -e " + ShellQuote(pattern);
}

// A listing line of the search itself (the shell or the grep of the pipeline): it names
// grep with the pattern, as written on the command line or as grep's argument.
bool IsSearchLine(const std::string& line, const char* pattern)
{
    const std::string quoted = ShellQuote(pattern);
    for (const std::string& self : {"grep " + std::string(pattern), "grep " + quoted,
                                    "grep -e " + std::string(pattern), "grep -e " + quoted})
        if (line.find(self) != std::string::npos) return true;
    return false;
}

} // namespace

extern "C" int VLIBCPs(const char* pattern, pid_t* pids, int size)
{
    if (!pattern || (!pids && size > 0)) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // Created exclusively (mkstemp) under the fixed name as prefix: nobody can plant a link
    // there for the listing to write through.
    ScratchFile scratch("/tmp/tempVLIBCPs" + std::to_string(getpid()));
    if (!scratch.ok()) return VERR(VLIBC_ERR_READ_FAILED), -1;

    std::string command = std::string(kPsList) + " | " + GrepCommand(pattern) + " > " +
                          ShellQuote(scratch.path()) + " 2>&1";
    char sh[] = "sh", dashC[] = "-c";
    char* argv[] = {sh, dashC, command.data(), nullptr};
    VLIBCExecv("/bin/sh", argv, 1);

    UniqueFile fp(fopen(scratch.path().c_str(), "r"));
    if (!fp) return VERR(VLIBC_ERR_READ_FAILED), -1;
    int count = 0;
    // Whole lines: a long command line is one process, never several.
    char* line = nullptr;
    size_t cap = 0;
    for (ssize_t len; (len = getline(&line, &cap, fp.get())) >= 0;) {
        if (IsSearchLine(std::string(line, static_cast<size_t>(len)), pattern)) continue;
        if (count < size) pids[count] = static_cast<pid_t>(strtol(line, nullptr, 10));
        ++count;
    }
    free(line);
    return count;
}

extern "C" int VLIBCPsMatch(const char* pattern)
{
    if (!pattern) return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    std::string command =
        std::string(kPsList) + " | " + GrepCommand(pattern) + " | /bin/grep -v grep";
    ChildWaitScope childWait;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    char* line = nullptr;
    size_t cap = 0;
    bool found = getline(&line, &cap, pipe) >= 0 && strstr(line, pattern) != nullptr;
    // Read to the end so that the listing never blocks on a full pipe.
    while (getline(&line, &cap, pipe) >= 0) {
    }
    free(line);
    pclose(pipe);
    return found ? 1 : 0;
}
