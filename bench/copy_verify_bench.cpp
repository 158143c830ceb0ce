// copy_verify_bench.cpp: one write and one read-back of an image through UPDTCopyFile (16384-byte
// buffer) and UPDTVerifyFile (two 8192-byte buffers), as the flash engine does per attempt;
// prints the seconds of each and the peak memory. bench/copy_verify_bench.sh runs it inside the
// simulated appliance next to dd and cmp.
//
//   copy_verify_bench [--progress] copy|verify|both SRC DST   (DST must exist)
//   copy_verify_bench erase DST                                unlock and erase an MTD partition
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include "bootmedia/copy_verify.h"
#include "bootmedia/patchinfo.h"
#include "velm_mtd.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Erase(const char* device)
{
    return VELMMTDUnlock(device) == 0 && VELMMTDErasePartition(device) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool progress = false;
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i)
        progress |= strcmp(argv[i], "--progress") == 0;
    const std::string mode = i < argc ? argv[i] : "";
    if (mode == "erase" && argc - i == 2) return Erase(argv[i + 1]) ? 0 : 1;
    if ((mode != "copy" && mode != "verify" && mode != "both") || argc - i != 3) {
        fprintf(stderr, "usage: copy_verify_bench [--progress] copy|verify|both SRC DST | erase "
                        "DST\n");
        return 64;
    }
    const char* src = argv[i + 1];
    const char* dst = argv[i + 2];
    struct stat st;
    if (stat(src, &st) != 0) {
        perror(src);
        return 1;
    }
    // With a total, every buffer writes the progress record, as in the flash engine.
    CopyProgress counters;
    counters.total = progress ? 2 * static_cast<int64_t>(st.st_size) : 0;
    auto start = std::chrono::steady_clock::now();
    if (mode != "verify" && UPDTCopyFile(counters, src, dst, st.st_size, 16384) != 0) return 1;
    const double copy = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (mode != "copy" && UPDTVerifyFile(counters, src, dst, st.st_size, 8192) != 0) return 1;
    const double verify = Seconds(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("copy_s=%.3f verify_s=%.3f maxrss_kb=%ld\n", copy, verify, usage.ru_maxrss);
    return 0;
}
