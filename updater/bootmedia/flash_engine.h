// flash_engine.h: carries out the raw-flash plan: saves every FIS partition to b@ckup in the
// update directory, rewrites the planned partitions (extent, then up to three attempts of
// unlock, erase, write, read-back; the FIS entry only after a verified write), and writes
// the saved partitions back with their old extents and entries when the run fails.
#pragma once

#include "velm_mtd.h"

struct UpdateContext;

// Each operation works on the plan (ctx.plan) and the update directory of `ctx`; the forms
// without it (the fixed signatures other programs call) on the context of the process's run
// (UPDTRunContext).

// Saves every partition of the FIS directory to "b@ckup/mtd_<name>". 0 / -1.
int UPDTBackupOldPartition(UpdateContext& ctx, const FIS_ENTRY* entries, int count);
int UPDTBackupOldPartition(const FIS_ENTRY* entries, int count);
// Rewrites the partitions of the patch table marked for rewriting, in table order, counting
// on the plan's copy counters. 0 / -1.
int UPDTDoPatch(UpdateContext& ctx, const FIS_ENTRY* entries, int count);
int UPDTDoPatch(const FIS_ENTRY* entries, int count);
// Restores every partition marked for rewriting from its saved copy (its old extent, the
// copy written and read back with the writer's attempts, then its old FIS entry); `entries`
// is the FIS directory as read before UPDTDoPatch. Stops at the first failure, logged with
// the partition's name. 0 / -1.
int UPDTRollBack(UpdateContext& ctx, const FIS_ENTRY* entries, int count);
int UPDTRollBack(const FIS_ENTRY* entries, int count);
