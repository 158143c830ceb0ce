// update_sms_providers.cpp: the SMS provider "Orange" no longer exists. Its section leaves
// /usr/velm/etc/velmsms.conf; when it was the selected server, SMS is switched off and the
// account moves to the default provider with empty credentials, in one rewrite of section
// "velmsms". A second run finds neither the section nor the selection and changes nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstring>

#include "steps_settings.h"
#include "vlibc.h"
#include "step_keys.h"

using namespace settings_steps;

namespace {
constexpr const char* kRetired = "Orange";
constexpr const char* kSection = "velmsms";
} // namespace

int UpdateSmsProviders(const StepEnv&)
{
    if (VLIBCFileRemoveSection(kSmsConf, kRetired) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove section [%s] from %s", kRetired, kSmsConf);
        return -1;
    }
    char server[64] = "";
    if (VLIBCFileGetSectionValue(kSmsConf, kSection, "server", server, sizeof(server)) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get section value [%s] from %s in %s", "server", kSection,
                      kSmsConf);
        return -1;
    }
    if (strcmp(server, kRetired) != 0) return 0;

    PSZHASH hash = VLIBCSzHashAlloc(1024);
    const char* failed = nullptr;
    if (!hash || VLIBCFileGetSection(kSmsConf, kSection, &hash) < 1) failed = "server";
    const struct {
        const char* key;
        const char* value;
    } kChanges[] = {{"sms_enable", "no"}, {"server", "clickatell"}, {"user", ""}, {"passwd", ""}};
    for (const auto& change : kChanges)
        if (!failed && VLIBCSzHashSetValue(&hash, change.key, change.value) < 0)
            failed = change.key;
    if (!failed && VLIBCFileSetSection(kSmsConf, kSection, nullptr, hash, kQuotedSectionLine) != 1)
        failed = "sms_enable";
    VLIBCSzHashFree(hash);
    if (failed) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to set section value [%s] from %s in %s", failed, kSection,
                      kSmsConf);
        return -1;
    }
    return 0;
}
