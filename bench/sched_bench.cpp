// sched_bench.cpp: the task scheduler at 100, 1,000, 2,000 and 10,000 stored tasks: listing all
// tasks, creating one (id allocation, section write, crontab sync) and the crontab sync alone,
// and the peak memory of one sync beyond the process's own start. The program runs in a
// private root of its own (the unit tests' private_root.h: fresh /tmp and /run, an overlay of
// the machine's root), so it needs root; nothing of the machine is written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tests/unit/support/private_root.h"
#include "sched/velm_sched.h"
#include "vlibc.h"

namespace {

constexpr const char* kTasks = "/usr/velm/etc/scheduled_tasks";
constexpr const char* kWork = "/tmp/scheduled_tasks";

// A tasks file of `count` tasks of every type, written as the backend writes its sections, and
// its working copy; a crontab of a few system lines.
void MakeTasks(long count)
{
    FILE* fp = fopen(kTasks, "w");
    PSZHASH hash = VLIBCSzHashAlloc(1024);
    VELM_SCHED_TASK* t = static_cast<VELM_SCHED_TASK*>(calloc(1, sizeof(VELM_SCHED_TASK)));
    velmschedule_get_default(t);
    for (long i = 1; i <= count; ++i) {
        t->id = static_cast<int>(i);
        t->type = static_cast<int>(i % 5);
        t->state = i % 7 ? VELM_SCHED_STATE_ENABLED : VELM_SCHED_STATE_DISABLED;
        t->run_hour = static_cast<unsigned>(i % 24);
        t->run_min = static_cast<unsigned>(i * 7 % 60);
        t->repeat_hour = i % 4 == 0 ? 6 : 0;
        t->last_work_hour = i % 4 == 0 ? 23 : 0;
        t->start_year = 2026;
        t->start_month = static_cast<unsigned>(i % 12 + 1);
        t->start_day = static_cast<unsigned>(i % 28 + 1);
        strcpy(t->week, "0101010");
        snprintf(t->name, sizeof t->name, "Task %ld", i);
        strcpy(t->app, "VELM.VDS.App");
        strcpy(t->cmd, "/usr/velm/bin/backup --task \"nightly copy\" --verify");
        VELMSchedTaskToHash(&hash, t);
        fputc('\n', fp);
        VLIBCSzHashToFile(fp, std::to_string(i).c_str(), hash, nullptr);
    }
    fclose(fp);
    free(t);
    VLIBCSzHashFree(hash);
    std::string copy = std::string("cp ") + kTasks + " " + kWork;
    if (system(copy.c_str()) != 0) abort();
    FILE* crontab = fopen("/etc/crontab", "w");
    fputs("SHELL=/bin/sh\n17 * * * * root cd / && run-parts /etc/cron.hourly\n", crontab);
    fclose(crontab);
}

void BM_List(benchmark::State& state)
{
    MakeTasks(state.range(0));
    for (auto _ : state) {
        PVELM_SCHED_TASK list = nullptr;
        if (velmschedule_list(&list) != state.range(0)) state.SkipWithError("list");
        VELMSchedTaskListFree(list);
    }
    state.SetComplexityN(state.range(0));
}

void BM_Create(benchmark::State& state)
{
    MakeTasks(state.range(0));
    VELM_SCHED_TASK* t = static_cast<VELM_SCHED_TASK*>(calloc(1, sizeof(VELM_SCHED_TASK)));
    for (auto _ : state) {
        state.PauseTiming();
        velmschedule_get_default(t);
        strcpy(t->cmd, "/usr/bin/true");
        state.ResumeTiming();
        if (velmschedule_create(t) != 0) state.SkipWithError("create");
        state.PauseTiming();
        velmschedule_delete(t->id);
        state.ResumeTiming();
    }
    free(t);
    state.SetComplexityN(state.range(0));
}

// The peak memory of one sync, measured in a child that starts from the same state.
long SyncPeakKb()
{
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        struct rusage before {
        }, after{};
        getrusage(RUSAGE_SELF, &before);
        velmschedule_sync();
        getrusage(RUSAGE_SELF, &after);
        long grown = after.ru_maxrss - before.ru_maxrss;
        if (write(pipefd[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    long grown = -1;
    if (read(pipefd[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    waitpid(pid, nullptr, 0);
    close(pipefd[0]);
    close(pipefd[1]);
    return grown;
}

void BM_Sync(benchmark::State& state)
{
    MakeTasks(state.range(0));
    for (auto _ : state)
        if (velmschedule_sync() != 0) state.SkipWithError("sync");
    state.counters["peak_kb"] = static_cast<double>(SyncPeakKb());
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_List)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Create)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sync)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    std::string why;
    if (!testsupport::EnterPrivateRoot(&why)) {
        fprintf(stderr, "sched_bench needs root for its private appliance paths: %s\n",
                why.c_str());
        return 1;
    }
    // A list is a 37 KB record per task. Freed lists would hand their memory back to the kernel
    // and take it again on every iteration (brk and TLB flushes that dominate on a virtual
    // machine); keeping it measures the scheduler. A process that lists once pays the page
    // faults of its records on top.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
