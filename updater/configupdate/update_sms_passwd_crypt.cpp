// update_sms_passwd_crypt.cpp: the SMS gateway password (`passwd` of section "velmsms" of
// /usr/velm/etc/velmsms.conf) moves from the intermediate to the encrypted form (see
// credential_forms.h). A value already encrypted converts to itself, so a second run leaves
// it as it is; a value that does not decode to a password stays and fails the step.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstring>
#include <string>

#include "credential_forms.h"
#include "steps_settings.h"
#include "vlibc.h"
#include "step_keys.h"

using namespace settings_steps;

int UpdateSmsPasswdCrypt(const StepEnv&)
{
    // One byte beyond the 4095 characters that are read: a longer value would be cut, and a
    // cut cipher text is not the password; it stays as it is.
    char stored[4097] = "";
    if (VLIBCFileGetSectionValue(kSmsConf, "velmsms", "passwd", stored, sizeof(stored)) < 0 ||
        stored[0] == '\0')
        return 0;
    if (strlen(stored) > 4095) {
        VLOG(LOG_ERR, "VELMEncodingBase64Decode failed");
        return -1;
    }
    std::string encrypted;
    const char* what = "";
    if (!CipherTextToEncrypted(stored, 4095, &encrypted, &what)) {
        VLOG(LOG_ERR, "%s failed", what);
        return -1;
    }
    if (encrypted == stored) return 0;
    if (VLIBCFileSetSectionValue(kSmsConf, "velmsms", "passwd", encrypted.c_str(), kQuotedLine) <
        0) {
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileSetSectionValue(%s, %s, %s) failed", kSmsConf, "velmsms",
                      "passwd");
        return -1;
    }
    return 0;
}
