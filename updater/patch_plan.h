// patch_plan.h: the boot-media part of an update run's context: the plan of the boot media
// (the PATCHINFO table), the partition map of the raw-flash layout, the FIS device, the
// erase block size and the progress counters. Filled by the plan (UPDTInitPatchInfo) or the
// boot-device patcher, carried out by the flash engine; the table order is the order of
// writing and of rollback. One PatchContext lives in each run's UpdateContext
// (update_context.h); nothing here is process-wide.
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

// Bytes written and read back of the images being rewritten: every byte is written once and
// read back once, so `total` is twice the bytes to rewrite. Without a total (a copy outside
// the flash engine) no progress is reported.
struct CopyProgress {
    int64_t done = 0;
    int64_t total = 0;
};

struct PatchContext {
    int count = 0;                               // 6 raw flash, 3 boot device
    PATCHINFO info[kPatchSlots]{};               // unused slots all zero
    PartitionMapEntry map[kPartitionMapSlots]{}; // ends with an empty pair
    char fisDevice[32] = "";                     // "/dev/mtd5", empty on the boot device
    uint32_t eraseBlockSize = 0;                 // erase block size of the flash
    CopyProgress progress;                       // of the copy and read-back
};
