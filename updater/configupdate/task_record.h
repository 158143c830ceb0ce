// task_record.h: what the steps that create scheduled tasks share: the scope owner of a task
// record and the week text of a crontab weekday mask.
#pragma once

#include <memory>
#include <string>

#include "sched/velm_sched.h"

namespace taskrecord {

struct TaskFree {
    void operator()(VELM_SCHED_TASK* task) const { VELMSchedTaskFree(task); }
};
using UniqueTask = std::unique_ptr<VELM_SCHED_TASK, TaskFree>;

// Seven "0"/"1" characters for Sunday to Saturday: bit d of the mask is weekday d (0x7f
// gives "1111111").
inline std::string WeekText(unsigned mask)
{
    std::string week;
    for (int bit = 0; bit < 7; ++bit)
        week += (mask & (1u << bit)) ? '1' : '0';
    return week;
}

} // namespace taskrecord
