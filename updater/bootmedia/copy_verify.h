// copy_verify.h: the one partition writer. It moves an image onto an MTD partition (opened
// as a character device) and reads it back for comparison, adding every buffer to the copy
// counters' bytes done and reporting progress stage P from 60 to 100. The install, the
// rollback and the recovery of an interrupted run all write partitions through
// UPDTWritePartition, and every "does the flash hold this" check reads back through the same
// comparison loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patchinfo.h"

struct UpdateContext;

// Attempts of unlock, erase, write and read-back for one partition, and the buffer sizes of
// the write (one buffer) and of the read-back (two buffers).
constexpr size_t kPartitionAttempts = 3;
constexpr size_t kPartitionWriteBuffer = 16384;
constexpr size_t kPartitionVerifyBuffer = 8192;

// The image to put on a partition: an open descriptor, read by position from offset 0 (so
// that every attempt and every read-back reads the same file, whatever its name means by
// then), its length as the plan expects it, and the name log lines give it.
struct PartitionImage {
    int fd = -1;
    int64_t length = 0;
    const char* name = "";
};

// Puts `image` on `device`, erase block by erase block: each attempt compares every block of
// the partition with its new content (the image, then erased bytes to the partition's end),
// reading the flash once, and unlocks, erases and writes only the blocks that differ (a block
// that is already erased is written without an erase), then reads the whole image back. A
// block that read back wrong is erased and rewritten by the next attempt whatever it
// compares. Up to kPartitionAttempts attempts. Each attempt counts from the counters' bytes
// done on entry (a failed attempt's bytes are taken back) and, when the counters have a
// total, first writes the progress record of that point; blocks left alone count as written
// and read back; every record goes to the reporter of `ctx`. Log lines name `caller`. True
// once an attempt found the flash holding the image (compared or read back equal); false
// (logged per attempt) when none did. `wrote`, when given, tells whether any block was
// erased or written (false: the partition already held its image and was not touched).
bool UPDTWritePartition(UpdateContext& ctx, CopyProgress& counters, const char* device,
                        const PartitionImage& image, const char* caller, bool* wrote = nullptr);

// True when the first `length` bytes of `device` equal those of the open file `image` (read
// by position from offset 0); false on any difference or read failure. Logs nothing.
bool UPDTPartitionHolds(const char* device, int image, uint64_t length);

// The fixed-signature forms count on the counters of the process's run (UPDTRunContext),
// and all four report through its reporter.
// Copies `src` to the existing `dst` (not created, not truncated) with a buffer of `bufSize`
// bytes, to the end of `src`. 0 / -1; a length other than `expected` is only logged.
int UPDTCopyFile(const char* src, const char* dst, int64_t expected, size_t bufSize);
// Compares `src` with the start of `dst`, two buffers of `bufSize` bytes. 0 / -1.
int UPDTVerifyFile(const char* src, const char* dst, int64_t expected, size_t bufSize);

// The same, counting on `counters` (the flash engine's, which sets their total).
int UPDTCopyFile(CopyProgress& counters, const char* src, const char* dst, int64_t expected,
                 size_t bufSize);
int UPDTVerifyFile(CopyProgress& counters, const char* src, const char* dst, int64_t expected,
                   size_t bufSize);
