// sched_task_list.cpp: every task of every backend as one list, sorted by id ascending.
#include <algorithm>
#include <syslog.h>
#include <vector>

#include "sched/sched_internal.h"

using namespace velm::sched;

// Returns the number of tasks linked into *ppList. If a backend's list fails, each record gathered
// so far is passed to VELMSchedTaskFree, *ppList stays null and -1 is returned.
extern "C" int VELMSchedTaskList(PVELM_SCHED_TASK* ppList)
{
    if (SCHED_ARG_BAD(ppList, "((void *)0) != ppList")) return -1;
    *ppList = nullptr;
    int count = 0;
    const VELM_SCHED_BACKEND* backends = Backends(&count);
    if (!backends) {
        VLOG_ERRSTATE(LOG_ERR, "Init backend failed. ");
        return -1;
    }
    std::vector<PVELM_SCHED_TASK> all;
    for (int i = 0; i < count; ++i) {
        // Backends without a list operation are skipped, not treated as errors.
        if (!backends[i].list) continue;
        PVELM_SCHED_TASK list = nullptr;
        if (backends[i].list(&list) < 0) {
            for (PVELM_SCHED_TASK t : all)
                VELMSchedTaskFree(t);
            return -1;
        }
        for (; list; list = list->next)
            all.push_back(list);
    }
    // stable_sort keeps backend order among equal ids, so two tasks with id 5 from backends 0 and
    // 1 stay in that order.
    std::stable_sort(all.begin(), all.end(),
                     [](PVELM_SCHED_TASK a, PVELM_SCHED_TASK b) { return a->id < b->id; });
    // Each record is pushed onto the head starting from the last, so the chain ends up ascending;
    // for ids 3, 7, 9 the head becomes 9, then 7, then 3.
    for (size_t i = all.size(); i-- > 0;) {
        all[i]->next = *ppList;
        *ppList = all[i];
    }
    return static_cast<int>(all.size());
}
