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
#include "step_files.h"

namespace {

// Results are not examined: what is left is tried again next time.
void MoveDir(const char* from, const char* to)
{
    if (VLIBCFileCheckDir(to) == 1)
        (void)step_files::RemoveTree(from);
    else if (VLIBCFileCheckDir(from) == 1)
        (void)step_files::MovePath(from, to);
}

} // namespace

int UpdateIpsecPaths(const StepEnv&)
{
    if (VLIBCFileIsRegular("/usr/sbin/ipsec") == 1)
        (void)step_files::RemoveTree("/usr/local/sbin/ipsec");
    else if (VLIBCFileIsRegular("/usr/local/sbin/ipsec") == 1)
        (void)step_files::MovePath("/usr/local/sbin/ipsec", "/usr/sbin/ipsec");
    if (VLIBCFileCheckDir("/usr/velm/ipsec") != 1)
        (void)step_files::MakeDirs("/usr/velm/ipsec", 0755);
    MoveDir("/usr/local/lib/ipsec", "/usr/velm/ipsec/lib");
    MoveDir("/usr/local/libexec/ipsec", "/usr/velm/ipsec/libexec");
    return 0;
}
