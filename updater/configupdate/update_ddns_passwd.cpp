// update_ddns_passwd.cpp: the passwords of the dynamic DNS accounts (`passwd` of each section
// of /etc/ddns.conf) move from clear text to the encrypted form. A password whose encrypted
// form does not fit the 172 characters its readers take stays as it is. The encrypted form
// cannot be told from a password, so the step keeps a completion record and skips itself the
// second time.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstring>

#include "step_record.h"
#include "steps_settings.h"
#include "velmsdk.h"
#include "vlibc.h"

using namespace settings_steps;

namespace {
constexpr const char* kStep = "UpdateDDNSPasswd";
}

int UpdateDDNSPasswd()
{
    if (ConfigStepDone(kStep)) return 0;
    PSZLIST sections = VLIBCSzListAlloc(1024);
    if (!sections) return 0;
    const int count = VELMDDNSEnumSection(&sections);
    for (int i = 0; i < count; ++i) {
        const char* section = VLIBCSzListGet(sections, i);
        char password[173] = "";
        char encrypted[173] = "";
        if (section &&
            VLIBCFileGetSectionValue(VELM_DDNS_CONF, section, "passwd", password,
                                     sizeof(password)) == 0 &&
            password[0] != '\0' && VLIBCryptSzEncrypt(password, encrypted, sizeof(encrypted)))
            VLIBCFileSetSectionValue(VELM_DDNS_CONF, section, "passwd", encrypted, "\t%s=%s\n");
        explicit_bzero(password, sizeof(password));
        explicit_bzero(encrypted, sizeof(encrypted));
    }
    VLIBCSzListFree(sections);
    // Recorded also without accounts: accounts made later by this firmware are stored
    // encrypted already and must not be converted a second time.
    return ConfigStepMarkDone(kStep);
}
