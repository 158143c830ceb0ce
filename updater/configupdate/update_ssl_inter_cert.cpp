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
#include "helpers/file_copy.h"
#include "step_files.h"

using namespace velm::base;

int UpdateSSLInterCert(const StepEnv&)
{
    constexpr const char* kOld = "/usr/velm/apache/conf/server-ca.crt";
    constexpr const char* kNewDir = "/usr/velm/etc/ssl/ssl.intercrt";
    constexpr const char* kNew = "/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt";
    if (VLIBCFileIsRegular(kOld) != 1) return 0;

    // Library calls, no shell; the log names each as the command it replaces.
    if (!step_files::MakeDirs(kNewDir, 0755)) {
        const std::string what = "/bin/mkdir -p " + ShellQuote(kNewDir);
        VLOG(LOG_ERR, "%s failed.(errno:%d/%m)", what.c_str(), errno);
        return -1;
    }
    if (CopyFileAtomic(kOld, kNew, kSourceMode) == CopyResult::Failed) {
        const std::string what = "/bin/cp " + ShellQuote(kOld) + " " + ShellQuote(kNew);
        VLOG(LOG_ERR, "%s failed.(errno:%d/%m)", what.c_str(), errno);
        return -1;
    }
    step_files::RemoveFile(kOld); // the copy is in place
    return 0;
}
