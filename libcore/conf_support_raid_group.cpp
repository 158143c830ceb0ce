// conf_support_raid_group.cpp: whether the model supports RAID groups, from the factory defaults
// through the appliance's key reader. Asked once per process; a failed first attempt is cached too.
#include <string>

#include "internal/conf_key_program.h"
#include "helpers/errors.h"
#include "vlibc.h"

namespace {

int Ask()
{
    std::string command;
    int answer = vlibc::internal::DefaultsKeyIsYesByProgram("supportraidgroup", command);
    if (answer >= 0) return answer;
    VLOG(LOG_ERR, "Failed to popen cmd = '%s', errno=%m", command.c_str());
    return 0;
}

} // namespace

extern "C" int VLIBCConfSupportRaidGroup(void)
{
    static const int answer = Ask();
    return answer;
}
