// staging.h: the payload staging of the update run: the root-file-system archive, the
// packages and the index database go to the staging volume under fixed names, and the
// system patch files are copied to the root partition for a later system migration.
#pragma once

#include <cstdint>

#include "version.h"

constexpr int kPatchFileNameSize = 64;
constexpr int kPatchFileCount = 4;
constexpr const char* kPatchDir = "/.velm/patch"; // under the mounted root partition

struct UpdateContext;

// The names the staging takes on the staging volume, from which the next start-up installs.
// The archive stands under one of its two names: the start-up must never find both.
constexpr const char* kStagedArchive = "VelmUpgrade.tar";      // unpacked
constexpr const char* kStagedArchiveGz = "VelmUpgrade.tar.gz"; // moved as it is
constexpr const char* kStagedPackages = "VelmUpgradePackages";
constexpr const char* kStagedIndexdb = "VelmUpgradeIndexdb.tgz";

// Part of the analysis, before anything is written to the boot media: each staged name on
// the staging volume must be free or root's (a file or link to replace, or a directory an
// earlier run left, which the staging removes without following links). Another user's file
// or directory there is neither deleted nor installed: the result is 26, with a log line and
// the message key naming the path and what to do. 0 also when the volume cannot be opened
// (the staging reports that).
int UPDTCheckStagingNames(UpdateContext& ctx);

// Stages the payloads from the update directory of `ctx` to its staging volume, both through
// the context's descriptors. Returns 0, or 26 when "hda1.tgz" could be neither unpacked nor
// moved. Writes the progress records of stage 'C'.
int UPDTStagePayloads(UpdateContext& ctx, const PatchVersionInfo* patch, int decompress);
// The same on the context of the process's run (UPDTRunContext).
int UPDTStagePayloads(const PatchVersionInfo* patch, int decompress);

// The unpack-or-move decision: true when `totalKB` > 0 and totalKB + 10239 < freeKB.
bool UPDTStagingHasRoom(int64_t totalKB, int64_t freeKB);

// Progress value of stage 'C' while the archive unpacks: (bytes/1024)*100/extractSizeKB
// (0 when the extract size is 0), times 0.7, truncated.
int UPDTStagingProgress(int64_t targetBytes, int64_t extractSizeKB);

// Copies the table of system patch file names ("zImage", "rd.bin", "updater", "VERSION",
// each in a 64-byte field) into `buffer` (at most 256 bytes, fewer when `size` is smaller)
// and sets *count to 4. 0, or -1 for a missing buffer, a zero size or a missing count.
int system_patch_file_get(char* buffer, int size, int* count);
