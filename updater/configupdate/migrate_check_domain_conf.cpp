// migrate_check_domain_conf.cpp: MigrateCheckDomainConf. A model without Windows-domain
// support ("supportdomain" of /etc.defaults/velminfo.conf) must not stay in a domain that
// an earlier firmware joined: the file service goes back to the workgroup "WorkGroup", and
// /etc/velminfo.conf records that no domain is joined and user homes are off.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "steps_network.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_keys.h"

namespace {
constexpr const char* kInfo = "/etc/velminfo.conf";
}

int MigrateCheckDomainConf(const StepEnv&)
{
    const int supported =
        VLIBCFileCheckKeyValue("/etc.defaults/velminfo.conf", "supportdomain", "yes", 0) == 1;
    VELMWININFO win{};
    int enabled = 0;
    if (VELMWinQuery(&win) < 0)
        VLOG_ERRSTATE(LOG_ERR, "Failed to WINIQuery1.");
    else
        enabled = win.mode == VELM_WIN_MODE_DOMAIN || win.mode == VELM_WIN_MODE_ADS;
    if (supported || !enabled) {
        VLOG(LOG_ERR, "[%s] Skip removing domain config (is_support: %d, is_enabled: %d)", __func__,
             supported, enabled);
        return 0;
    }

    if (VELMWinJoin(VELM_WIN_MODE_WORKGROUP, "WorkGroup", "", "") < 0) {
        syslog(LOG_ERR, "%s:%d Failed to clear domain info, errno=[0x%04X %s:%d]", VLOG_MODULE,
               __LINE__, VLIBCErrGet(), VLIBCErrGetFile(), VLIBCErrGetLine());
        VLOG(LOG_ERR, "[%s] %s to removing config of domain", __func__, "Failed");
        return -1;
    }
    // The step cannot run again once the file service is in the workgroup (the next start
    // finds no domain mode), so a key left behind stays for good: every failed write, also
    // a lock that is not obtained, fails the step so that the run reports it.
    bool written = true;
    if (VLIBCINFOSetKeyValue("domainjoined", "no") < 0) {
        syslog(LOG_ERR, "%s:%d set domain config fail, errno=[0x%04X %s:%d]", VLOG_MODULE, __LINE__,
               VLIBCErrGet(), VLIBCErrGetFile(), VLIBCErrGetLine());
        written = false;
    }
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 5) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileLock failed.");
        written = false;
    } else {
        if (VLIBCFileSetKeyValue(kInfo, "enableduserhome", "no", kQuotedLine) < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Failed to set enableduserhome in %s.", kInfo);
            written = false;
        }
        VLIBCFileUnlock(VLIBC_LOCK_VELMINFO);
    }
    VLOG(LOG_ERR, "[%s] %s to removing config of domain", __func__, written ? "Success" : "Failed");
    return written ? 0 : -1;
}
