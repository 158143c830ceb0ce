// flash_plan.h: the plan of a raw-flash update: which image goes to which partition, the
// erase blocks each image needs and each partition spares, which partitions are rewritten,
// and the re-partitioning when an image outgrows its partition. Partition names compare
// without regard to letter case.
#pragma once

#include <cstdint>
#include <string_view>

#include "patchinfo.h"
#include "velm_mtd.h"

struct UpdateContext;

// Each operation takes the part of the run's context it works on; the forms without it (the
// fixed signatures other programs call) work on the context of the process's run
// (UPDTRunContext).

// Device path of a partition in the partition map, or NULL (logged).
const char* SzUPDTGetDeviceByName(const PatchContext& plan, const char* name);
const char* SzUPDTGetDeviceByName(const char* name);
// Index of the FIS entry named `name`, or -1 (logged).
int GetIdxByName(const char* name, const FIS_ENTRY* entries, int count);
// 1 for the partitions a re-partitioning never moves or shrinks, else 0.
int UPDTIsFixedPartition(const char* name);
// Fills the patch table of ctx.plan (and its erase block size) from the FIS directory and the
// images in the update directory of `ctx`. 0, or -1 with the flash untouched.
int UPDTInitPatchInfo(UpdateContext& ctx, const FIS_ENTRY* entries, int count);
int UPDTInitPatchInfo(const FIS_ENTRY* entries, int count);
// Moves erase blocks from the partitions with most spare blocks to those whose balance is
// negative, one at a time, then shifts and resizes the movable partitions by whole erase
// blocks of `eraseBlockSize` bytes. 0 / -1.
int ErrUPDTAdjustPartitionSize(PATCHINFO* table, int count, uint32_t eraseBlockSize);
int ErrUPDTAdjustPartitionSize(PATCHINFO* table, int count);

// The record values of the plan, apart from the I/O that decides between them.
namespace flashplan {

// The name of a FIS entry: NUL-terminated within its 16 bytes, or all 16 when it is not.
std::string_view FisName(const FIS_ENTRY& entry);
// Partition names are equal without regard to letter case.
bool NameEquals(std::string_view a, std::string_view b);

// Erase blocks that `bytes` of image data occupy (rounded up).
uint64_t BlocksFor(uint64_t bytes, uint32_t eraseBlockSize);
// The partition keeps its content: FIS values, balance = partition blocks - data blocks.
void PlanKeep(PATCHINFO& rec, const FIS_ENTRY& entry, uint32_t eraseBlockSize);
// The partition is rewritten from an image of `fileSize` bytes; returns the blocks needed.
uint64_t PlanRewrite(PATCHINFO& rec, const FIS_ENTRY& entry, uint64_t fileSize,
                     uint32_t eraseBlockSize);
// True when `blocksNeeded` fit the flash from the boot loader to the end of the directory.
bool FitsFlash(uint64_t blocksNeeded, uint32_t flashSize, uint32_t eraseBlockSize);

} // namespace flashplan
