// update_ssl_inter_cert.cpp: moves the web server's intermediate certificate from
// "/usr/velm/apache/conf/server-ca.crt" to "/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt".
// The old file is removed only after the copy succeeded; without it there is nothing to do.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"

#include <string>

#include "steps_services.h"
#include "updater_lib.h"
#include "vlibc_file.h"

using vlibc::internal::ShellQuote;

int UpdateSSLInterCert()
{
    constexpr const char* kOld = "/usr/velm/apache/conf/server-ca.crt";
    constexpr const char* kNewDir = "/usr/velm/etc/ssl/ssl.intercrt";
    constexpr const char* kNew = "/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt";
    if (VLIBCFileIsRegular(kOld) != 1) return 0;

    const std::string commands[] = {
        "/bin/mkdir -p " + ShellQuote(kNewDir),
        "/bin/cp " + ShellQuote(kOld) + " " + ShellQuote(kNew),
    };
    for (const std::string& cmd : commands) {
        if (UPDTShellStatus(cmd.c_str()) != 0) {
            VLOG(LOG_ERR, "%s failed.(errno:%d/%m)", cmd.c_str(), errno);
            return -1;
        }
    }
    (void)UPDTShellStatus(("/bin/rm " + ShellQuote(kOld)).c_str()); // the copy is in place
    return 0;
}
