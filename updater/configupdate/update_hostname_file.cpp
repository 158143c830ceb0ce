// update_hostname_file.cpp: UpdateHostnameFile. The host name lives in HOSTNAME of
// /etc/sysconfig/network; the new firmware also reads /etc/hostname. The step writes that
// file (through the atomic rewrite, so a reader never sees it empty), names the running
// system with /bin/hostname and lets the system logger take the new name.
#define VLOG_MODULE "updater_lib"
#include <unistd.h>

#include <cstring>
#include <string>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "steps_network.h"
#include "vlibc.h"

using vlibc::internal::FileRewrite;

namespace {

constexpr const char* kNetwork = "/etc/sysconfig/network";

// Letters, digits, hyphens and dots, at most 64 characters, not beginning with a hyphen or
// a dot: a name /bin/hostname takes as a name (never as an option) and the kernel accepts.
bool ValidHostName(const char* name)
{
    const size_t length = strlen(name);
    if (length == 0 || length > 64 || name[0] == '-' || name[0] == '.') return false;
    for (const char* p = name; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '-' || *p == '.'))
            return false;
    return true;
}

bool WriteHostnameFile(const char* name)
{
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true;
    return rewrite.open("/etc/hostname", options) && rewrite.printf("%s\n", name) &&
           rewrite.commit();
}

} // namespace

int UpdateHostnameFile()
{
    char name[128] = "";
    if (VLIBCFileGetKeyValue(kNetwork, "HOSTNAME", name, sizeof name, 0) <= 0) {
        VLOG_ERRSTATE(LOG_ERR, "failed to get HOSTNAME from %s", kNetwork);
        return -1;
    }
    if (!ValidHostName(name)) {
        VLOG(LOG_ERR, "invalid HOSTNAME [%s] in %s", name, kNetwork);
        return -1;
    }
    if (!WriteHostnameFile(name)) {
        VLOG(LOG_ERR, "failed to write /etc/hostname [%m]");
        return -1;
    }
    if (VLIBCExec("/bin/hostname", name, nullptr, nullptr, nullptr) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "failed to exec /bin/hostname %s", name);
        return -1;
    }
    if (access("/sbin/initctl", X_OK) == 0 && access("/usr/sbin/syslog-ng", X_OK) == 0)
        VLIBCExec("/sbin/initctl", "reload", "syslog-ng", nullptr, nullptr);
    return 0;
}
