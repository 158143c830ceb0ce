// flash_engine.h: carries out the raw-flash plan: saves every FIS partition to b@ckup in the
// update directory, rewrites the planned partitions (extent, then up to three attempts of
// unlock, erase, write, read-back; the FIS entry only after a verified write), and writes
// the saved partitions back with their old extents and entries when the run fails.
#pragma once

#include "velm_mtd.h"

// Saves every partition of the FIS directory to "b@ckup/mtd_<name>". 0 / -1.
int UPDTBackupOldPartition(const FIS_ENTRY* entries, int count);
// Rewrites the partitions of gPatchInfo marked for rewriting, in table order. 0 / -1.
int UPDTDoPatch(const FIS_ENTRY* entries, int count);
// Restores every partition marked for rewriting from its saved copy; `entries` is the FIS
// directory as read before UPDTDoPatch. Stops at the first failure. 0 / -1.
int UPDTRollBack(const FIS_ENTRY* entries, int count);
