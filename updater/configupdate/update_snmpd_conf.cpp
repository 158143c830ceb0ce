// update_snmpd_conf.cpp: the appliance's own monitoring reads SNMP from localhost, so the
// agent grants a read-only community to localhost. When the user runs the agent (`runsnmpd`
// is "yes") the grant is added to the user's configuration; otherwise the configuration is
// replaced by the grant alone. The file goes through the atomic rewrite, and the grant is
// added only when the file does not hold it yet, so a second run changes nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <string>

#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

using velm::base::FileRewrite;

int UpdateSnmpdConf(const StepEnv&)
{
    const bool keepUserConf = VLIBCFileCheckKeyValue(kInfoFile, "runsnmpd", "yes", 0) == 1;
    const std::string grant = std::string("rocommunity ") + kSnmpLocalCommunity + " localhost";

    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = FileRewrite::kDefaultCreateMode;
    if (!rewrite.open(kSnmpdConf, options)) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to open %s (%m)", kSnmpdConf);
        return -1;
    }
    bool ok = true;
    bool present = false;
    if (keepUserConf) {
        for (std::string_view line : rewrite.lines()) {
            present = present || velm::base::kv::Trim(line) == grant;
            ok = ok && rewrite.write(line);
        }
        if (present) return 0; // nothing to change; the temporary file is removed
        ok = ok && rewrite.write("\n");
    }
    ok = ok && rewrite.write(grant + "\n") && rewrite.commit();
    if (!ok) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to write %s (%m)", kSnmpdConf);
        return -1;
    }
    return 0;
}
