// flash_driver.cpp: drives the raw-flash boot-media operations inside the simulated appliance
// the way the update run calls them, and prints what the system tests check.
//
//   flash_driver partinfo DEVICE BUFSIZE|count|null:N   FIS directory read (copying, counting,
//                                                       or no buffer with size N)
//   flash_driver lock DEVICE VALUE                      VELMMTDILock with that lock value
//   flash_driver plan UPDDIR                            read the directory, UPDTInitPatchInfo
//   flash_driver run UPDDIR [--force-rollback]          plan, backup, patch, rollback on failure
//                                                       (or always, as after a later failure)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bootmedia/flash_engine.h"
#include "bootmedia/flash_plan.h"
#include "bootmedia/patchinfo.h"
#include "update_context.h"

namespace {

void PrintPlan(const char* title)
{
    const PatchContext& plan = UPDTRunContext().plan;
    for (int i = 0; i < plan.count; ++i) {
        const PATCHINFO& r = plan.info[i];
        printf("%s %s|%s|%u|%u|%u|%d|%d|%d\n", title, r.part, r.file, r.start, r.size, r.datalen,
               r.balance, r.delta, r.fneedupdate);
    }
}

int PartInfo(const char* device, const char* mode)
{
    std::vector<FIS_ENTRY> buffer;
    FIS_ENTRY* entries = nullptr;
    int size = 0;
    if (strncmp(mode, "null:", 5) == 0) {
        size = atoi(mode + 5);
    } else if (strcmp(mode, "count") != 0) {
        size = atoi(mode);
        buffer.resize(static_cast<size_t>(size) / sizeof(FIS_ENTRY) + 1);
        entries = buffer.data();
    }
    int length = -7;
    const int n = VELMMTDGetPartitionInfo(device, entries, size, &length);
    printf("result=%d length=%d\n", n, length);
    for (int i = 0; entries && i < n; ++i)
        printf("entry %.16s\n", entries[i].name);
    return 0;
}

// The directory as the update run reads it: count, then copy into a buffer of that size.
std::vector<FIS_ENTRY> ReadDirectory(int* count)
{
    int length = 0;
    *count = VELMMTDGetPartitionInfo(UPDTRunContext().plan.fisDevice, nullptr, 0, &length);
    if (*count <= 0) return {};
    std::vector<FIS_ENTRY> entries(static_cast<size_t>(*count));
    *count =
        VELMMTDGetPartitionInfo(UPDTRunContext().plan.fisDevice, entries.data(), length, &length);
    return entries;
}

int Run(const char* dir, bool planOnly, bool forceRollback)
{
    UPDTLoadFlashLayout(UPDTRunContext().plan);
    if (chdir(dir) != 0 ||
        !getcwd(UPDTRunContext().settings.updateDir, sizeof UPDTRunContext().settings.updateDir)) {
        perror(dir);
        return 2;
    }
    int count = 0;
    std::vector<FIS_ENTRY> entries = ReadDirectory(&count);
    printf("entries=%d\n", count);
    if (count <= 0) return 1;
    const int init = UPDTInitPatchInfo(entries.data(), count);
    printf("init=%d\n", init);
    PrintPlan("plan");
    if (init < 0 || planOnly) return 0;
    const int backup = UPDTBackupOldPartition(entries.data(), count);
    printf("backup=%d\n", backup);
    if (backup < 0) return 0;
    const int patch = UPDTDoPatch(entries.data(), count);
    printf("patch=%d\n", patch);
    PrintPlan("done");
    if (patch < 0 || forceRollback) printf("rollback=%d\n", UPDTRollBack(entries.data(), count));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "partinfo" && argc == 4) return PartInfo(argv[2], argv[3]);
    if (cmd == "lock" && argc == 4)
        return printf("result=%d\n", VELMMTDILock(argv[2], atoi(argv[3]))) < 0;
    if (cmd == "plan" && argc == 3) return Run(argv[2], true, false);
    if (cmd == "run" && argc >= 3)
        return Run(argv[2], false, argc > 3 && strcmp(argv[3], "--force-rollback") == 0);
    fprintf(stderr,
            "usage: flash_driver partinfo DEV BUFSIZE|count|null:N | lock DEV N | plan DIR | "
            "run DIR [--force-rollback]\n");
    return 64;
}
