// patchinfo.cpp: the two boot-media layouts. The table order is the order in which the flash
// engine writes partitions and rolls them back.
#include "patchinfo.h"

#include <cstdio>
#include <cstring>

namespace {

// One row of a layout: the partition name, its image file, and for raw flash the device the
// partition map pairs with that name.
struct LayoutRow {
    const char* part;
    const char* file;
    const char* device; // raw-flash layout only
};

// Row i becomes plan.info[i] and plan.map[i], so this order is the order of the plan's table.
constexpr LayoutRow kFlashLayout[] = {
    {"RedBoot", "RedBoot.msys", "/dev/mtd0"},
    {"zImage", "zImage", "/dev/mtd1"},
    {"rd.gz", "rd.bin", "/dev/mtd2"},
    {"vendor", "vendor", "/dev/mtd3"},
    {"RedBoot Config", "RedBoot Config", "/dev/mtd4"},
    {"FIS Directory", "FIS Directory", "/dev/mtd5"},
};

// These rows have no device, so they are loaded without a map.
constexpr LayoutRow kBootDeviceLayout[] = {
    {"zImage", "zImage", nullptr},
    {"rd.gz", "rd.bin", nullptr},
    {"vendor", "vendor", nullptr},
};

template <size_t N> void LoadRows(PatchContext& plan, const LayoutRow (&rows)[N], bool withMap)
{
    // Checked at compile time, so a layout never writes past the fixed arrays of PatchContext.
    static_assert(N <= kPatchSlots && N < kPartitionMapSlots, "a layout fits the context");
    for (size_t i = 0; i < N; ++i) {
        PATCHINFO& rec = plan.info[i];
        snprintf(rec.part, sizeof rec.part, "%s", rows[i].part);
        snprintf(rec.file, sizeof rec.file, "%s", rows[i].file);
        // Every image of a loaded layout starts out required.
        rec.required = 1;
        if (withMap) {
            PartitionMapEntry& pair = plan.map[i];
            snprintf(pair.name, sizeof pair.name, "%s", rows[i].part);
            snprintf(pair.device, sizeof pair.device, "%s", rows[i].device);
        }
    }
    plan.count = static_cast<int>(N);
}

} // namespace

void UPDTLoadFlashLayout(PatchContext& plan)
{
    // Clearing first zeroes the slots beyond count, the map and fisDevice, so a plan reloaded with
    // a shorter layout keeps nothing of a longer one.
    plan = PatchContext{};
    LoadRows(plan, kFlashLayout, true);
    // The same device as the "FIS Directory" row.
    snprintf(plan.fisDevice, sizeof plan.fisDevice, "%s", "/dev/mtd5");
}

void UPDTLoadBootDeviceLayout(PatchContext& plan)
{
    plan = PatchContext{};
    LoadRows(plan, kBootDeviceLayout, false);
}
