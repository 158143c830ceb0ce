// patchinfo.h: the two layouts of the boot media, loaded into a run's plan (PatchContext,
// patch_plan.h): the six partitions of raw flash with their map and FIS device, or the three
// images of the boot device.
#pragma once

#include "patch_plan.h"

// Load one of the two layouts into `plan` (cleared first).
void UPDTLoadFlashLayout(PatchContext& plan);      // six partitions, the map, "/dev/mtd5"
void UPDTLoadBootDeviceLayout(PatchContext& plan); // zImage, rd.gz, vendor on the boot device
