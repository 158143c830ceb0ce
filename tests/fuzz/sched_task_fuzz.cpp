// sched_task_fuzz.cpp: the task store's stored form as input: every section of the input is
// loaded as a task record, and a record that loads is stored and loaded again.
#include <string>

#include "fuzz_file.h"
#include "sched/velm_sched.h"
#include "vlibc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::Write("scheduled_tasks", data, size);
    PSZLIST list = VLIBCSzListAlloc(0);
    if (!list) return 0;
    int count = VLIBCFileEnumSection(file.c_str(), &list);
    for (int i = 0; i < count && i < 8; ++i) {
        PSZHASH hash = VLIBCSzHashAlloc(0);
        PVELM_SCHED_TASK task = VELMSchedTaskAlloc();
        if (hash && task && VLIBCFileGetSection(file.c_str(), VLIBCSzListGet(list, i), &hash) > 0 &&
            VELMSchedTaskFromHash(task, hash) >= 0) {
            PSZHASH stored = VLIBCSzHashAlloc(0);
            PVELM_SCHED_TASK again = VELMSchedTaskAlloc();
            if (stored && again && VELMSchedTaskToHash(&stored, task) >= 0)
                VELMSchedTaskFromHash(again, stored);
            VELMSchedTaskFree(again);
            VLIBCSzHashFree(stored);
        }
        VELMSchedTaskFree(task);
        VLIBCSzHashFree(hash);
    }
    VLIBCSzListFree(list);
    return 0;
}
