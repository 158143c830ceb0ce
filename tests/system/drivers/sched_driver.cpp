// sched_driver: drives the task scheduler of the device library from system tests.
//   sched_driver create TYPE HOUR MIN REPEAT LAST WEEK YEAR MONTH DAY ENABLED CMD
//                                         saves a new task; prints "id=<id>"
//   sched_driver bulk N                   saves N tasks of every type, time and repeat (some
//                                         disabled); prints "count=<n>"
//   sched_driver sync                     rewrites the crontab from the tasks; "result=<r>"
//   sched_driver next TYPE HOUR MIN REPEAT LAST WEEK YEAR MONTH DAY NOW
//                                         next trigger time at NOW (seconds since the epoch,
//                                         local time zone from TZ); prints "next=<time>"
// TYPE is 0 once, 1 daily, 2 weekly, 3 monthly, 4 yearly. Exit status 0, or 1 on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sched/velm_sched.h"
#include "vlibc.h"

namespace {

unsigned U(const char* text)
{
    return static_cast<unsigned>(strtoul(text, nullptr, 10));
}

void Fill(VELM_SCHED_TASK* t, char** a)
{
    t->type = atoi(a[0]);
    t->run_hour = U(a[1]);
    t->run_min = U(a[2]);
    t->repeat_hour = U(a[3]);
    t->last_work_hour = U(a[4]);
    snprintf(t->week, sizeof t->week, "%s", a[5]);
    t->start_year = U(a[6]);
    t->start_month = U(a[7]);
    t->start_day = U(a[8]);
}

int Usage()
{
    fprintf(stderr, "usage: sched_driver create|sync|next ... (see the source)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    if (strcmp(argv[1], "sync") == 0) {
        int r = velmschedule_sync();
        printf("result=%d\n", r);
        return r == 0 ? 0 : 1;
    }
    if (strcmp(argv[1], "create") == 0 && argc == 13) {
        PVELM_SCHED_TASK t = VELMSchedTaskAlloc();
        if (!t) return 1;
        Fill(t, argv + 2);
        VELMSchedTaskSetEnabled(t, atoi(argv[11]));
        VELMSchedTaskSetCmd(t, argv[12]);
        VELMSchedTaskSetApp(t, "test.app");
        int r = VELMSchedTaskSave(t);
        printf("id=%d\n", r == 0 ? t->id : -1);
        VELMSchedTaskFree(t);
        return r == 0 ? 0 : 1;
    }
    if (strcmp(argv[1], "bulk") == 0 && argc == 3) {
        const int n = atoi(argv[2]);
        int saved = 0;
        for (int i = 0; i < n; ++i) {
            PVELM_SCHED_TASK t = VELMSchedTaskAlloc();
            if (!t) return 1;
            t->type = i % 5;
            t->run_hour = static_cast<unsigned>(i % 24);
            t->run_min = static_cast<unsigned>(i * 7 % 60);
            t->repeat_hour = i % 4 == 0 ? static_cast<unsigned>(i % 6 + 1) : 0;
            t->last_work_hour = i % 4 == 0 ? 23 : 0;
            for (int d = 0; d < 7; ++d)
                t->week[d] = ((i + 1) >> (d % 3)) & 1 || d == i % 7 ? '1' : '0';
            t->start_year = 2026;
            t->start_month = static_cast<unsigned>(i % 12 + 1);
            t->start_day = static_cast<unsigned>(i % 28 + 1);
            VELMSchedTaskSetEnabled(t, i % 7 != 0 ? 1 : 0);
            VELMSchedTaskSetCmd(t, "/usr/bin/true");
            VELMSchedTaskSetApp(t, "test.app");
            saved += VELMSchedTaskSave(t) == 0;
            VELMSchedTaskFree(t);
        }
        printf("count=%d\n", saved);
        return saved == n ? 0 : 1;
    }
    if (strcmp(argv[1], "next") == 0 && argc == 12) {
        VELM_SCHED_TASK* t = static_cast<VELM_SCHED_TASK*>(calloc(1, sizeof(VELM_SCHED_TASK)));
        Fill(t, argv + 2);
        int r =
            VELMSchedTaskNextTriggerTime(t, static_cast<time_t>(strtoll(argv[11], nullptr, 10)));
        printf("next=%s\n", t->next_trigger_time);
        free(t);
        return r == 0 ? 0 : 1;
    }
    return Usage();
}
