// conf_support_raid_group.cpp: whether the model supports RAID groups, from the factory
// defaults through the appliance's key reader. Asked once per process, failures cached too.
#include "internal/conf_key_program.h"
#include "vlibc.h"

extern "C" int VLIBCConfSupportRaidGroup(void)
{
    static const int answer = vlibc::internal::DefaultsKeyIsYesByProgram("supportraidgroup");
    return answer;
}
