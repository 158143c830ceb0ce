// update_hostname_file.cpp: UpdateHostnameFile. The host name lives in HOSTNAME of
// /etc/sysconfig/network; the new firmware also reads /etc/hostname. The step writes that
// file (through the atomic rewrite, so a reader never sees it empty), names the running
// system with /bin/hostname and lets the system logger take the new name.
#define VLOG_MODULE "updater_lib"
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "helpers/command.h"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "steps_network.h"
#include "vlibc.h"

using velm::base::FileRewrite;
using velm::base::RunCommand;

namespace {

constexpr const char* kNetwork = "/etc/sysconfig/network";

// The rule /bin/hostname applies before it names the system (and the kernel's limit of 64
// bytes): dot-separated labels of letters, digits and hyphens, none empty and none beginning
// or ending with a hyphen. A name the tool would refuse must not reach /etc/hostname either,
// where the next start-up would read it; a leading hyphen would also make it an option.
bool ValidHostName(const char* name)
{
    const std::string_view text(name);
    if (text.empty() || text.size() > 64) return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string_view label = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-'))
                return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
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

int UpdateHostnameFile(const StepEnv&)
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
    if (!RunCommand({"/bin/hostname", name}, {.quiet = true}).succeeded()) {
        VERR(VLIBC_ERR_CHILD_FAILED);
        VLOG_ERRSTATE(LOG_ERR, "failed to exec /bin/hostname %s", name);
        return -1;
    }
    if (access("/sbin/initctl", X_OK) == 0 && access("/usr/sbin/syslog-ng", X_OK) == 0)
        (void)RunCommand({"/sbin/initctl", "reload", "syslog-ng"}, {.quiet = true});
    return 0;
}
