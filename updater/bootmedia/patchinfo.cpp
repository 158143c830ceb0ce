// patchinfo.cpp: storage of the update context and the two boot-media layouts. The table
// order is the order in which the flash engine writes partitions and rolls them back.
#include "patchinfo.h"

#include <cstdio>
#include <cstring>

int gPatchCount = 0;
PATCHINFO gPatchInfo[kPatchSlots];
PartitionMapEntry gPartitionMap[kPartitionMapSlots];
char gszDevMtdPartition[32] = "";
int64_t gBytesDone = 0;
int64_t gBytesTotal = 0;
uint32_t gEraseBlockSize = 0;

namespace {

struct LayoutRow {
    const char* part;
    const char* file;
    const char* device; // raw-flash layout only
};

constexpr LayoutRow kFlashLayout[] = {
    {"RedBoot", "RedBoot.msys", "/dev/mtd0"},
    {"zImage", "zImage", "/dev/mtd1"},
    {"rd.gz", "rd.bin", "/dev/mtd2"},
    {"vendor", "vendor", "/dev/mtd3"},
    {"RedBoot Config", "RedBoot Config", "/dev/mtd4"},
    {"FIS Directory", "FIS Directory", "/dev/mtd5"},
};

constexpr LayoutRow kBootDeviceLayout[] = {
    {"zImage", "zImage", nullptr},
    {"rd.gz", "rd.bin", nullptr},
    {"vendor", "vendor", nullptr},
};

void ClearContext()
{
    gPatchCount = 0;
    memset(gPatchInfo, 0, sizeof gPatchInfo);
    memset(gPartitionMap, 0, sizeof gPartitionMap);
    gszDevMtdPartition[0] = '\0';
    gBytesDone = 0;
    gBytesTotal = 0;
    gEraseBlockSize = 0;
}

template <size_t N> void LoadRows(const LayoutRow (&rows)[N], bool withMap)
{
    static_assert(N <= kPatchSlots && N < kPartitionMapSlots, "a layout fits the context");
    for (size_t i = 0; i < N; ++i) {
        PATCHINFO& rec = gPatchInfo[i];
        snprintf(rec.part, sizeof rec.part, "%s", rows[i].part);
        snprintf(rec.file, sizeof rec.file, "%s", rows[i].file);
        rec.required = 1;
        if (withMap) {
            snprintf(gPartitionMap[i].name, sizeof gPartitionMap[i].name, "%s", rows[i].part);
            snprintf(gPartitionMap[i].device, sizeof gPartitionMap[i].device, "%s", rows[i].device);
        }
    }
    gPatchCount = static_cast<int>(N);
}

} // namespace

void UPDTLoadFlashLayout()
{
    ClearContext();
    LoadRows(kFlashLayout, true);
    snprintf(gszDevMtdPartition, sizeof gszDevMtdPartition, "%s", "/dev/mtd5");
}

void UPDTLoadBootDeviceLayout()
{
    ClearContext();
    LoadRows(kBootDeviceLayout, false);
}
