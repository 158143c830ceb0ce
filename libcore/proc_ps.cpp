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
#include "helpers/command.h"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"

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
    // The listing is taken from the pipeline's output; what the programs write to their error
    // stream (grep's complaint about a pattern) is no process and goes to /dev/null.
    std::string listing;
    CommandOptions options;
    options.output = &listing;
    options.quiet = true;
    options.changesFiles = false; // a query
    if (!RunShell(std::string(kPsList) + " | " + GrepCommand(pattern), options).started())
        return VERR(VLIBC_ERR_READ_FAILED), -1;

    int count = 0;
    // Whole lines: a long command line is one process, never several.
    for (size_t at = 0; at < listing.size();) {
        size_t end = listing.find('\n', at);
        end = end == std::string::npos ? listing.size() : end + 1;
        const std::string line = listing.substr(at, end - at);
        at = end;
        if (IsSearchLine(line, pattern)) continue;
        if (count < size) pids[count] = static_cast<pid_t>(strtol(line.c_str(), nullptr, 10));
        ++count;
    }
    return count;
}

extern "C" int VLIBCPsMatch(const char* pattern)
{
    if (!pattern) return VERR(VLIBC_ERR_INVALID_ARGUMENT), 0;
    std::string command =
        std::string(kPsList) + " | " + GrepCommand(pattern) + " | /bin/grep -v grep";
    std::string listing;
    CommandOptions options;
    options.output = &listing;
    options.changesFiles = false; // a query
    (void)RunShell(command, options);
    // The first line, with its newline.
    const size_t end = listing.find('\n');
    const std::string first = listing.substr(0, end == std::string::npos ? end : end + 1);
    return !first.empty() && first.find(pattern) != std::string::npos ? 1 : 0;
}
