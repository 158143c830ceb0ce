// update_ipsec_paths.cpp: the IPsec program and its library directories moved from
// /usr/local to "/usr/sbin/ipsec" and "/usr/velm/ipsec/{lib,libexec}". Where the new place
// is filled (the new firmware brings it) the old copy is removed; else the old one is moved
// there (mv removes its source only once the move succeeded). Results are not examined:
// whatever is left is tried again at the next run.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"

#include <string>

#include "steps_services.h"
#include "updater_lib.h"
#include "vlibc_file.h"

using vlibc::internal::ShellQuote;

namespace {

void Run(const std::string& cmd)
{
    (void)UPDTShellStatus(cmd.c_str()); // not examined: what is left is tried again next time
}

void MoveDir(const char* from, const char* to)
{
    if (VLIBCFileCheckDir(to) == 1)
        Run("/bin/rm -rf " + ShellQuote(from));
    else if (VLIBCFileCheckDir(from) == 1)
        Run("/bin/mv " + ShellQuote(from) + " " + ShellQuote(to));
}

} // namespace

int UpdateIpsecPaths()
{
    if (VLIBCFileIsRegular("/usr/sbin/ipsec") == 1)
        Run("/bin/rm -rf " + ShellQuote("/usr/local/sbin/ipsec"));
    else if (VLIBCFileIsRegular("/usr/local/sbin/ipsec") == 1)
        Run("/bin/mv " + ShellQuote("/usr/local/sbin/ipsec") + " " + ShellQuote("/usr/sbin/ipsec"));
    if (VLIBCFileCheckDir("/usr/velm/ipsec") != 1)
        Run("/bin/mkdir -p " + ShellQuote("/usr/velm/ipsec"));
    MoveDir("/usr/local/lib/ipsec", "/usr/velm/ipsec/lib");
    MoveDir("/usr/local/libexec/ipsec", "/usr/velm/ipsec/libexec");
    return 0;
}
