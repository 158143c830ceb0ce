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

// Writes the progress record to kProgressFile (with retries) and records `stage` as the
// run's current stage (gRunSettings.stage). Returns UPDTWriteStatusFile's result.
int UPDTSetProgress(char stage, int value);

// Appends "<local time>\t<text>" and a newline to the update log; NULL does nothing.
void UPDTLog(const char* text);

// Empties the update log when it is larger than kUpdateLogLimit bytes; a missing log stays
// missing.
void UPDTLogTrim();

// Sets the key "extramsg" of kMessageFile to `text` (line format "%s=\"%s\"\n"). Returns
// the key/value writer's result, which callers ignore.
int UPDTSetExtraMessage(const char* text);

// The result-key table: exit status 0..50 of an update run -> message key of the caller.
constexpr int kResultKeyCount = 51;
extern const char* const kResultKeys[kResultKeyCount];
// The key of `code`, or NULL outside 0..50 (-1 has no key).
const char* UPDTResultKey(int code);
