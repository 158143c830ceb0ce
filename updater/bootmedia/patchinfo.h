// patchinfo.h: the update context of one run: the plan of the boot media (the PATCHINFO
// table), the partition map of the raw-flash layout, the FIS device and the progress
// counters. Filled by the plan (UPDTInitPatchInfo) or the boot-device patcher, carried out
// by the flash engine; the table order is the order of writing and of rollback.
#pragma once

#include <cstdint>

constexpr int kPatchSlots = 8;
constexpr int kPartitionMapSlots = 7;

struct PATCHINFO {
    char part[32];    // partition name, as in the FIS directory
    char file[64];    // image file in the update directory
    uint32_t start;   // flash address of the partition (FIS flash_base)
    uint32_t datalen; // image length in bytes
    uint32_t size;    // partition size in bytes
    int balance;      // spare erase blocks; negative: the image does not fit
    int delta;        // erase blocks by which the partition grows (+) or shrinks (-)
    int fneedupdate;  // 1: the partition is rewritten
    int required;     // 1: the image must be in the package (boot-device layout)
};

struct PartitionMapEntry {
    char name[32];   // partition name
    char device[32]; // "/dev/mtdN"
};

extern int gPatchCount;                                     // 6 raw flash, 3 boot device
extern PATCHINFO gPatchInfo[kPatchSlots];                   // unused slots all zero
extern PartitionMapEntry gPartitionMap[kPartitionMapSlots]; // ends with an empty pair
extern char gszDevMtdPartition[32];                         // "/dev/mtd5", empty on boot device
extern int64_t gBytesDone;                                  // progress counters (copy, verify)
extern int64_t gBytesTotal;
extern uint32_t gEraseBlockSize; // erase block size of the flash

// Load one of the two layouts into the context (clears it first).
void UPDTLoadFlashLayout();      // six partitions, the partition map, "/dev/mtd5"
void UPDTLoadBootDeviceLayout(); // zImage, rd.gz, vendor on the boot device
