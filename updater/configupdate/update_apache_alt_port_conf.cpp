// update_apache_alt_port_conf.cpp: the web server's alternate-port sites inherit the rewrite
// rules of the main server: in every site file whose name contains ".alt_port", each
// "RewriteEngine on" line gets a "RewriteOptions Inherit" line after it. busybox runs the
// edit (find with sed -i, no shell). A line already followed by "RewriteOptions Inherit"
// gets no second one, so the edit can run again without growing the files.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <sys/stat.h>

#include "steps_services.h"
#include "vlibc_proc.h"

namespace {
// Holds a matching line together with the next one ($!N); inserts the option line unless
// that next line is already it; prints and drops the first line (P;D) so the next one is
// examined in turn.
constexpr const char* kSedScript = "/RewriteEngine on/{$!N;/\\nRewriteOptions Inherit/!s/"
                                   "RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/;"
                                   "P;D;}";
} // namespace

int UpdateApacheAltPortConf(const StepEnv&)
{
    constexpr const char* kAvailable = "/usr/velm/etc/sites-available";
    constexpr const char* kEnabled = "/usr/velm/etc/sites-enabled";
    struct stat st;
    if (stat(kAvailable, &st) != 0 && stat(kEnabled, &st) != 0) return 0;

    const char* argv[] = {"/bin/busybox", "find",        kAvailable, kEnabled, "-type", "f",
                          "-name",        "*.alt_port*", "-exec",    "sed",    "-i",    kSedScript,
                          "{}",           ";",           nullptr};
    if (VLIBCExecv(argv[0], const_cast<char* const*>(argv), 1) != 0)
        VLOG(LOG_ERR, "Fail to UpdateApacheAltPortConf");
    return 0;
}
