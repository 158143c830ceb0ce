// update_rc_scripts.cpp: start-up scripts of add-on packages ("/usr/local/etc/rc.d/*.sh")
// whose package is installed under "/var/packages" are started by the package system now;
// such a script is removed, any other one stays. No script at all is the normal state of a
// system without add-ons and is success; only a directory that cannot be read fails.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "steps_services.h"
#include "step_files.h"

namespace {
// A missing directory holds no scripts; any other error ends the listing (GLOB_ERR would
// end it on those too).
int ListError(const char*, int err)
{
    return err != ENOENT && err != ENOTDIR;
}
} // namespace

int UpdateRcScripts(const StepEnv&)
{
    constexpr const char* kRcDir = "/usr/local/etc/rc.d";
    constexpr const char* kPackages = "/var/packages";
    const std::string pattern = std::string(kRcDir) + "/*.sh";
    glob_t found{};
    int ret = glob(pattern.c_str(), 0, ListError, &found);
    if (ret == GLOB_NOMATCH) return 0;
    if (ret != 0) {
        globfree(&found);
        VLOG(LOG_ERR, "Failed to list %s", pattern.c_str());
        return -1;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        std::string script = found.gl_pathv[i];
        std::string package = std::string(kPackages) + "/" + script.substr(script.rfind('/') + 1);
        if (package.size() > 3) package.resize(package.size() - 3);
        struct stat st;
        if (stat(package.c_str(), &st) == 0) step_files::RemoveFile(script);
    }
    globfree(&found);
    return 0;
}
