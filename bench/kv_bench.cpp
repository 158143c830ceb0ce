// kv_bench.cpp: key/value and sectioned files against the shell tools that would do the same
// job: reading one key against `grep -m1`, setting one key against `sed -i`, on files of 100,
// 10,000 and 100,000 lines; reading and replacing one section of a 1,000-section file.
// The files live in KV_BENCH_DIR (default /dev/shm), a tmpfs, so that the device is not
// what is measured. The key looked for is on the last line: every reader scans the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "vlibc.h"

extern char** environ;

namespace {

std::string BenchDir()
{
    const char* dir = std::getenv("KV_BENCH_DIR");
    return dir && *dir ? dir : "/dev/shm";
}

std::string KeyAt(long i)
{
    char key[32];
    snprintf(key, sizeof key, "key%06ld", i);
    return key;
}

// A key/value file of `lines` lines, "keyNNNNNN=\"value NNNNNN\"", as the settings files look.
std::string MakeKvFile(long lines)
{
    std::string path = BenchDir() + "/kv_bench_" + std::to_string(lines) + ".conf";
    std::ofstream out(path, std::ios::trunc);
    for (long i = 0; i < lines; ++i)
        out << KeyAt(i) << "=\"value " << i << "\"\n";
    return path;
}

int Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void BM_GetKeyValue(benchmark::State& state)
{
    std::string path = MakeKvFile(state.range(0));
    std::string key = KeyAt(state.range(0) - 1);
    char value[64];
    for (auto _ : state)
        if (VLIBCFileGetKeyValue(path.c_str(), key.c_str(), value, sizeof value, 0) <= 0)
            state.SkipWithError("get");
}

void BM_GrepM1(benchmark::State& state)
{
    std::string path = MakeKvFile(state.range(0));
    std::string pattern = "^" + KeyAt(state.range(0) - 1) + "=";
    for (auto _ : state)
        if (Run({"/bin/grep", "-m1", pattern, path}) != 0) state.SkipWithError("grep");
}

void BM_SetKeyValue(benchmark::State& state)
{
    std::string path = MakeKvFile(state.range(0));
    std::string key = KeyAt(state.range(0) / 2);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (VLIBCFileSetKeyValue(path.c_str(), key.c_str(), flip ? "changed A" : "changed B",
                                 "%s=\"%s\"\n") != 1)
            state.SkipWithError("set");
    }
}

void BM_SedInPlace(benchmark::State& state)
{
    std::string path = MakeKvFile(state.range(0));
    std::string key = KeyAt(state.range(0) / 2);
    std::string scripts[2] = {"s/^" + key + "=.*/" + key + "=\"changed A\"/",
                              "s/^" + key + "=.*/" + key + "=\"changed B\"/"};
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (Run({"/bin/sed", "-i", scripts[flip], path}) != 0) state.SkipWithError("sed");
    }
}

// 1,000 sections of five tab-indented entries, as the sharing configuration looks.
std::string MakeSectionFile()
{
    std::string path = BenchDir() + "/kv_bench_sections.conf";
    std::ofstream out(path, std::ios::trunc);
    out << "# shares\n";
    for (int s = 0; s < 1000; ++s) {
        out << "[share" << s << "]\n";
        out << "\tpath=/volume1/share" << s << "\n\tcomment=\"share number " << s << "\"\n"
            << "\tbrowseable=yes\n\twritable=yes\n\tguest ok=no\n";
    }
    return path;
}

void BM_GetSection(benchmark::State& state)
{
    std::string path = MakeSectionFile();
    for (auto _ : state) {
        PSZHASH hash = VLIBCSzHashAlloc(0);
        if (VLIBCFileGetSection(path.c_str(), "share999", &hash) != 5)
            state.SkipWithError("get section");
        VLIBCSzHashFree(hash);
    }
}

void BM_SetSection(benchmark::State& state)
{
    std::string path = MakeSectionFile();
    PSZHASH hash = VLIBCSzHashAlloc(0);
    VLIBCFileGetSection(path.c_str(), "share500", &hash);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        VLIBCSzHashSetValue(&hash, "comment", flip ? "changed A" : "changed B");
        if (VLIBCFileSetSection(path.c_str(), "share500", nullptr, hash, "\t%s=%s\n") != 1)
            state.SkipWithError("set section");
    }
    VLIBCSzHashFree(hash);
}

} // namespace

BENCHMARK(BM_GetKeyValue)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrepM1)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetKeyValue)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SedInPlace)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetSection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetSection)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
