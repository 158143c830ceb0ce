// conf_support_raid.cpp: whether the model supports RAID, from the factory defaults through
// the appliance's key reader. Asked once per process; a failed first attempt is cached too.
#include "internal/conf_key_program.h"
#include "vlibc.h"

extern "C" int VLIBCConfSupportRaid(void)
{
    static const int answer = vlibc::internal::DefaultsKeyIsYesByProgram("supportraid");
    return answer;
}
