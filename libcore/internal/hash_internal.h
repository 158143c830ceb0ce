// hash_internal.h: the slot arithmetic of the string hash shared by its modules. The
// hash function, the probe order and the growth rule decide the slot order, and so the
// order of lines in files that other programs read: they must not change.
#pragma once

#include "vlibc_hash.h"

namespace vlibc::internal {

// Home slot: the key's bytes as little-endian 32-bit words (last group zero-padded),
// summed modulo 2^32, modulo the slot count. The empty key goes to slot 0.
int HashHome(const char* key, int slots);

// Slot for storing `key`: its live slot, an empty home slot, else the first null-key slot
// probed after the home slot (a deleted home slot is not reused); -1 when there is none.
int HashFindSlot(const SZHASH* hash, const char* key);

// The live slot holding `key`, or -1.
int HashLookup(const SZHASH* hash, const char* key);

// A zero-filled block with `slots` slots and a string area of `total` bytes, or nullptr
// (0x0200 recorded).
PSZHASH HashNewBlock(int slots, int total);

// Ensures room for `need` more string bytes (and a free slot fraction of a quarter),
// rebuilding into a new block when the slot count or the string area changes. On success
// *hash may be a new block; the replaced one is handed back in *retired (else nullptr) for
// the caller to free once it no longer reads strings from it (a key or value being stored
// may point into the old block). On failure (0x0200) the old block is untouched.
bool HashMakeRoom(PSZHASH* hash, int need, PSZHASH* retired);

// Appends a NUL-terminated copy of `str` at the string area's next free byte; the caller
// has made room for it.
char* HashAppend(PSZHASH hash, const char* str);

} // namespace vlibc::internal
