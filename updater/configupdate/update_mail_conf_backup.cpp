// update_mail_conf_backup.cpp: keeps copies of the mail server package's configuration as the
// old firmware left it ("/usr/velm/postharbor/etc/{aliases,main.cf,master.cf,dovecot.conf}")
// in "/usr/velm/etc/packages/PostHarbor/OldConf/", for the package's own upgrade to compare.
// A copy already there is kept: the step runs again after the new firmware may have changed
// the originals, and the backup must stay the old one. That test trusts the file under the
// backup's name, so each copy is made beside it and renamed into place once complete and
// synced: a copy cut short never stands under that name.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_copy.h"

#include <string>
#include <sys/stat.h>

#include "steps_services.h"
#include "updater_lib.h"
#include "step_files.h"

using namespace velm::base;

int UpdateMailConfBackup(const StepEnv&)
{
    constexpr const char* kSource = "/usr/velm/postharbor/etc/";
    constexpr const char* kBackup = "/usr/velm/etc/packages/PostHarbor/OldConf/";
    if (!step_files::MakeDirs("/usr/velm/etc/packages/PostHarbor/OldConf", 0755))
        VLOG(LOG_ERR, "Failed to mkdir %s", kBackup);

    for (const char* name : {"aliases", "main.cf", "master.cf", "dovecot.conf"}) {
        const std::string source = std::string(kSource) + name;
        const std::string backup = std::string(kBackup) + name;
        struct stat st;
        if (lstat(backup.c_str(), &st) == 0) continue;
        if (CopyFileAtomic(source.c_str(), backup.c_str(), kSourceMode) == CopyResult::Failed)
            VLOG(LOG_ERR, "backup %s failed.", name);
    }
    return 0;
}
