// version.h: the version records of the running (or installed) system and of the package,
// read from their key/value VERSION files, the upgrade compatibility rules, and the image
// checksum that the flash plan compares.
#pragma once

#include <cstdint>

constexpr int kUniqueSize = 33; // model identity: 32 characters and the terminator
// The largest extract size a package may state, in KB (1 PiB, beyond any disk of the
// appliance): sums of three such sizes stay far from overflowing 64 bits.
constexpr int64_t kMaxExtractSizeKB = int64_t{1} << 40;

// The running or installed system; fields in this order.
struct SysVersionInfo {
    char unique[kUniqueSize];
    int32_t major;
    int32_t minor;
    int32_t versionNumber; // major * 100 + (minor % 100)
    int32_t buildNumber;
    int32_t buildPhase;
};

// The package; version number and build phase stand in the opposite order from
// SysVersionInfo. Sizes in KB.
struct PatchVersionInfo {
    char unique[kUniqueSize];
    int32_t major;
    int32_t minor;
    int32_t buildPhase;
    int32_t buildNumber;
    int32_t versionNumber;
    int64_t extractSize;        // unpacked root-file-system archive
    int64_t packageExtractSize; // unpacked packages
    int64_t indexdbExtractSize; // unpacked index database
};

// major * 100 + (minor % 100).
int32_t UPDTVersionNumber(int32_t major, int32_t minor);
// A record is valid when its build number is not 0 and its version number is above 99.
bool UPDTVersionValid(int32_t buildNumber, int32_t versionNumber);

// Reads "<root>/etc.defaults/velminfo.conf" (unique) and "<root>/etc.defaults/VERSION".
// 0, or -1 with *result 8 (unique) or 6 (version keys, invalid record); missing arguments
// return -1 without a result code.
[[nodiscard]] int UPDTReadSysVersion(const char* root, SysVersionInfo* info, int* result);

// Reads "<dir>/VERSION" of a package. 0, or -1 with *result 7 (file, keys, invalid record,
// an extract size below 0 or above kMaxExtractSizeKB) or 9 (unique).
[[nodiscard]] int UPDTReadPatchVersion(const char* dir, PatchVersionInfo* info, int* result);

// The upgrade rules: majors above 1 (else 13); unless `networkInstall`, the system's
// version number at least 400 (else 20 with the message key set); the package's build
// newer than the system's, or newer-or-equal with `diskVariant` (else 10). On acceptance
// the "Upgrade from version ..." line is an event of the process's run (its reporter: the
// update log). 0, or -1 with *result.
[[nodiscard]] int UPDTCheckVersion(const SysVersionInfo* sys, const PatchVersionInfo* patch,
                                   int networkInstall, int diskVariant, int* result);

// Runs "/usr/bin/cksum <path>" and copies its first two output words (checksum, byte
// count) into the caller's 16-byte buffers. 0, or -1 (logged) when the command cannot be
// started, does not exit with 0 or does not print both words: no checksum was taken.
[[nodiscard]] int UPDTGetChecksum(const char* path, char* checksum, char* size);
