// copy_verify.h: moves an image file onto an MTD partition (opened as a character device) and
// reads it back for comparison, adding every buffer to the copy counters' bytes done and
// reporting progress stage P from 60 to 100.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patchinfo.h"

// The fixed-signature forms count on the counters of the process's run (UPDTRunContext).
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
