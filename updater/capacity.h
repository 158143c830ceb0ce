// capacity.h: the analysis step of the update run: can the package be installed at all
// (package and system versions, model, room on the system partition and on an internal
// data volume), and the partition queries it rests on.
#pragma once

#include <cstdint>
#include <string_view>

#include "version.h"

constexpr int64_t kSysPartitionSpareKB = 10240;
constexpr int64_t kResizedSysPartitionKB = 361431;
constexpr uint64_t kResizeableSectors1 = 530082;
constexpr uint64_t kResizeableSectors2 = 273042;
constexpr uint64_t kLowestThirdPartitionStart = 1333331;

// 0 when the package in `updateDir` may be installed (`patch` then holds its record), else
// the result code to end the run with (5, 6, 7, 8, 9, 10, 12, 13, 16 or 20).
int CheckPackageSize(const char* updateDir, int networkInstall, PatchVersionInfo* patch);
// The same for the update directory of the process's run (UPDTRunContext).
int CheckPackageSize(int networkInstall, PatchVersionInfo* patch);

// 1 when the system partition has room for `extractSizeKB` plus 10240 KB, else 0 (also
// when its size cannot be found).
int UPDTCheckSysPartition(int64_t extractSizeKB);

// 1 when a first partition of `sectors` sectors counts as resizeable, else 0.
int UPDTSysPartitionResizeable(int64_t sectors);

// Asks "/sbin/sfdisk" for partition `partition` of `device`; returns its number of sectors
// and fills the start sector and the (hexadecimal) type, or -1.
int64_t RCPartitionConfigs(int partition, const char* device, uint64_t* start, uint32_t* type);

// The parse behind RCPartitionConfigs: `output` is the partitioning tool's output for
// partition `partition` of `deviceName` (without "/dev/"). Accepts the one-line form
// (the partition's line first) and the tabular form with headers and a Size column.
// Returns the number of sectors, or -1.
int64_t RCParsePartitionOutput(std::string_view output, int partition, std::string_view deviceName,
                               uint64_t* start, uint32_t* type);
