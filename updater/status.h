// status.h: what the update run tells the appliance's update front end: the progress
// record in "/tmp/update.progress", the message key in "/tmp/update.message", the update
// log "/var/log/velmupdate.log", and the result-key table that maps an exit status to the
// message key the front end shows.
#pragma once

#include <cstddef>

constexpr const char* kProgressFile = "/tmp/update.progress";
constexpr const char* kMessageFile = "/tmp/update.message";
constexpr const char* kUpdateLogFile = "/var/log/velmupdate.log";
constexpr long kUpdateLogLimit = 10000; // bytes; a larger log is emptied at the next start

// Writes `text` at the start of `path` ("r+", else created) under an exclusive non-blocking
// flock, retried 20 times 337 us apart when `retry` is non-zero; the file is not truncated.
// 0 on success, -1 open/create failed, -2 lock not had (nothing written), -3 write failed.
int UPDTWriteStatusFile(const char* path, const char* text, int retry);

// Formats the progress record "%c:%d:      " into `buffer` (20 bytes suffice for every
// value in use); returns the length written (snprintf semantics).
int UPDTFormatProgress(char* buffer, size_t size, char stage, int value);

// Writes the progress record to kProgressFile (with retries). Returns UPDTWriteStatusFile's
// result. (The run keeps its stage in its context.)
int UPDTSetProgress(char stage, int value);

// Appends "<local time>\t<text>" and a newline to the update log; NULL does nothing.
void UPDTLog(const char* text);

// Empties the update log when it is larger than kUpdateLogLimit bytes; a missing log stays
// missing.
void UPDTLogTrim();

// Sets the key "extramsg" of kMessageFile to `text` (line format "%s=\"%s\"\n"). Returns
// the key/value writer's result, which callers ignore.
int UPDTSetExtraMessage(const char* text);

// The result codes the updater produces: the exit status of a run, an index of kResultKeys
// (whose comment tells the key). The others of 0..50 belong to other programs of the update
// chain that share the table.
enum UpdateResult : int {
    kResultUsage = -1,              // bad option or value, -d refused, failed -c (no key)
    kResultSuccess = 0,             // upgrade_success
    kResultOpenDirFailed = 1,       // error_dirop: the current directory cannot be opened
    kResultReturnDirFailed = 2,     // error_dirop: the return to it fails at the end
    kResultEnterDirFailed = 3,      // error_dirop: the update directory cannot be entered
    kResultMountRootFailed = 5,     // error_bootmediaop: root partition not mounted
    kResultSysVersionBad = 6,       // error_read_ver
    kResultPatchVersionBad = 7,     // error_read_patch_ver
    kResultSysModelBad = 8,         // error_read_mod
    kResultPatchModelBad = 9,       // error_read_patch_mod
    kResultNotNewer = 10,           // error_version
    kResultOtherModel = 12,         // error_company
    kResultMajorTooOld = 13,        // error_patch
    kResultBackupFailed = 15,       // error_bkp_bootmedia
    kResultNoRoom = 16,             // error_bootmedia_space (also a failed boot-device install)
    kResultPartitionDirFailed = 18, // error_bootmediaop: FIS directory unreadable
    kResultPrepareFailed = 19,      // error_bootmediaop: boot loader script, patch records
    kResultRewriteFailed = 20,      // error_update_unknown: system too old, flash rewrite
    kResultBootMediaFailed = 21,    // error_update_unknown: boot lock, allocation, verify
    kResultFlashBufferFailed = 23,  // error_memory
    kResultStagingFailed = 26,      // error_patch: root-file-system archive
    kResultApplyLock = 41,          // error_apply_lock: another update run is running
};

// The result-key table: exit status 0..50 of an update run -> message key of the caller.
constexpr int kResultKeyCount = 51;
extern const char* const kResultKeys[kResultKeyCount];
// The key of `code`, or NULL outside 0..50 (-1 has no key).
const char* UPDTResultKey(int code);
