// sched_task_runner.cpp: the task runner that crontab lines start. Its path is a setting of the
// process; the default is the runner the appliance's image installs in a root-only directory.
#include <cstring>
#include <string>

#include "sched/sched_internal.h"

namespace {

std::string& Runner()
{
    static std::string runner = velm::sched::kDefaultRunner;
    return runner;
}

} // namespace

extern "C" const char* VELMSchedTaskRunnerGet(void)
{
    return Runner().c_str();
}

extern "C" int VELMSchedTaskRunnerSet(const char* szPath)
{
    // The path goes into crontab lines as the command's first word: absolute, no white space,
    // no "%" (cron's line feed), no control characters.
    if (SCHED_ARG_BAD(szPath, "((void *)0) != szPath")) return -1;
    bool ok = szPath[0] == '/' && strlen(szPath) < 1024;
    for (const char* c = szPath; ok && *c; ++c)
        ok = static_cast<unsigned char>(*c) > ' ' && *c != '%' && *c != 0x7F;
    if (!ok) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    Runner() = szPath;
    return 0;
}
