// update_mail_conf_backup.cpp: keeps copies of the mail server package's configuration as the
// old firmware left it ("/usr/velm/postharbor/etc/{aliases,main.cf,master.cf,dovecot.conf}")
// in "/usr/velm/etc/packages/PostHarbor/OldConf/", for the package's own upgrade to compare.
// A copy already there is kept: the step runs again after the new firmware may have changed
// the originals, and the backup must stay the old one.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "steps_services.h"
#include "updater_lib.h"

using vlibc::internal::ShellQuote;

int UpdateMailConfBackup()
{
    constexpr const char* kSource = "/usr/velm/postharbor/etc/";
    constexpr const char* kBackup = "/usr/velm/etc/packages/PostHarbor/OldConf/";
    if (UPDTShellStatus("/bin/mkdir -p /usr/velm/etc/packages/PostHarbor/OldConf > /dev/null "
                        "2>&1") != 0)
        VLOG(LOG_ERR, "Failed to mkdir %s", kBackup);

    for (const char* name : {"aliases", "main.cf", "master.cf", "dovecot.conf"}) {
        const std::string source = std::string(kSource) + name;
        const std::string backup = std::string(kBackup) + name;
        struct stat st;
        if (lstat(backup.c_str(), &st) == 0) continue;
        const std::string cmd = "/bin/cp " + ShellQuote(source) + " " + ShellQuote(backup);
        if (UPDTShellStatus(cmd.c_str()) != 0) {
            // A partial copy would pass for the backup on the next run.
            unlink(backup.c_str());
            VLOG(LOG_ERR, "backup %s failed.", name);
        }
    }
    return 0;
}
