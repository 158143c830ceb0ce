// update_event_pass_to_crypted.cpp: the event-notification password leaves the clear text
// `eventpass` of /etc/velminfo.conf for `eventpasscrypted` in the intermediate form (see
// credential_forms.h); UpdateEventPassCrypt, later in the same walk, makes it the encrypted
// form. A second run finds no `eventpass` and changes nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstring>
#include <string>

#include "credential_forms.h"
#include "steps_settings.h"
#include "vlibc.h"
#include "step_keys.h"

using namespace settings_steps;

int UpdateEventPassToCrypted(const StepEnv&)
{
    char password[4096] = "";
    if (VLIBCFileGetKeyValue(kInfoFile, "eventpass", password, sizeof(password), 0) < 1) return 0;
    std::string intermediate;
    const bool converted = PasswordToIntermediate(password, 4095, &intermediate);
    explicit_bzero(password, sizeof(password));
    if (!converted) {
        VLOG_ERRSTATE(LOG_ERR, "VELMStrCrypt failed");
        return -1;
    }
    if (VLIBCFileSetKeyValue(kInfoFile, "eventpasscrypted", intermediate.c_str(), kQuotedLine) <
        0) {
        VLOG(LOG_ERR, "VLIBCFileSetKeyValue failed");
        return -1;
    }
    if (VLIBCFileRemoveKey(kInfoFile, "eventpass") < 0) {
        VLOG(LOG_ERR, "VLIBCFileRemoveKey failed");
        return -1;
    }
    return 0;
}
