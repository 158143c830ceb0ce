// ntp_conf_line_set.cpp: VELMNtpConfLineSet, the line editor of "/etc/ntp.conf" (see
// velm_ntp.h). Both edits go through the core library's line functions, so the time
// service reads either the old file or the new one.
#include "helpers/errors.h"

#include "velm_ntp.h"
#include "vlibc.h"

extern "C" int VELMNtpConfLineSet(const char* word, const char* line, int flags)
{
    if (!word || !*word || flags < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    int result = VLIBCFileSetLine(VELM_NTP_CONF, word, line, flags);
    if (result != 0 || !line) return result;
    return VLIBCFileAddLine(VELM_NTP_CONF, nullptr, line, VLIBC_LINE_AFTER);
}
