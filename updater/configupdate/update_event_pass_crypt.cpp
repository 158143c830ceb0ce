// update_event_pass_crypt.cpp: `eventpasscrypted` of /etc/velminfo.conf moves from the
// intermediate to the encrypted form (see credential_forms.h). A value already encrypted
// converts to itself, so a second run leaves it as it is; a value that does not decode to a
// password stays in its old form and fails the step.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstring>
#include <string>

#include "credential_forms.h"
#include "steps_settings.h"
#include "vlibc.h"
#include "step_keys.h"

using namespace settings_steps;

int UpdateEventPassCrypt(const StepEnv&)
{
    char stored[4096] = "";
    if (VLIBCFileGetKeyValue(kInfoFile, "eventpasscrypted", stored, sizeof(stored), 0) < 1)
        return 0;
    std::string encrypted;
    const char* what = "";
    if (!CipherTextToEncrypted(stored, 4096, &encrypted, &what)) {
        VLOG(LOG_ERR, "%s failed", what);
        return -1;
    }
    if (encrypted == stored) return 0;
    if (VLIBCFileSetKeyValue(kInfoFile, "eventpasscrypted", encrypted.c_str(), kQuotedLine) < 0) {
        VLOG(LOG_ERR, "VLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}
