// share_record.h: the record of one share in the share database (see velm_share.h), shared
// by the share modules: reading a record by name, its "key=value" items, and the
// conversion to and from VELMSHARE.
#pragma once

#include <string>

#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "velm_share.h"

namespace velmsdk {

// True for a name the database accepts: 1 to 63 bytes, no "/", "\\", "=" nor control
// characters (it becomes a record key and an item value).
bool ShareNameValid(const char* name);

// Reads the record of `name` (any case) into *list: 1, 0 (0x2000) when there is no such
// share or no database, -1 on failure.
int ShareRecordRead(const char* name, vlibc::UniqueList* list);
// Stores the record under `name` (upper-cased by the store). 0 or -1.
int ShareRecordStore(const char* name, PSZLIST list);

// The value of item `key`, or nullptr when the record has none.
const char* ShareItemValue(PSZLIST list, const char* key);
// Sets item `key` to `value` (replacing it, else appending). False on failure.
bool ShareItemSet(vlibc::UniqueList& list, const char* key, const char* value);

// Fills `share` from a record: false (0x0100) when a value does not fit its field.
bool ShareFromRecord(PSZLIST list, PVELMSHARE share);

} // namespace velmsdk
