// list_db.h: storing string lists as records of a hash database file, shared by the
// set and get modules. Keys are stored upper-cased (Unicode case mapping), without a
// terminating NUL.
#pragma once

#include "helpers/call_site.h"

#include "vlibc_list.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

// Stores `list` under the upper-cased `prefix` + `key`. 0, or -1 with the error state (a
// failed upper-casing recorded under the module of `caller`).
int ListDBStore(const char* dbFile, const char* prefix, const char* key, PSZLIST list,
                velm::base::CallSite caller = velm::base::CallSite::current());

} // namespace vlibc::internal
