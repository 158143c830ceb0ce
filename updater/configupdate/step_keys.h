// step_keys.h: the shapes the migration steps repeat on key/value and sectioned files: the
// line formats they write, and the move of a setting from one key to another.
#pragma once

// Line formats of the writers (vlibc_kv.h): a key/value line and a line inside a section,
// with the value quoted or bare.
inline constexpr const char* kQuotedLine = "%s=\"%s\"\n";
inline constexpr const char* kBareLine = "%s=%s\n";
inline constexpr const char* kQuotedSectionLine = "\t%s=\"%s\"\n";
inline constexpr const char* kBareSectionLine = "\t%s=%s\n";

// Moves the value of `from` to `to` in the key/value file `file` (a quoted line). The old
// key goes only once the new one is written, so a failed write keeps the setting; a second
// run finds no `from` and changes nothing. Failures are logged as "Failed to get|add|remove
// KEY in FILE." followed by `logTail`. 0 when the value moved, 1 when `from` is absent
// (logged as the failure to get it), -1 when a write failed.
int MoveKey(const char* file, const char* from, const char* to, const char* logTail = "");
