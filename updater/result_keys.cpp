// result_keys.cpp: the result-key table, the contract with the caller of an update run:
// the exit status 0..50 indexes it, and the caller shows the key's message. The order is
// fixed; other programs of the update chain share the table, so unused codes keep keys.
#include "status.h"

// Indexed directly by exit status, so the order of the entries is the contract: inserting or
// removing one shifts the key of every later code. Several codes share one key (1, 2 and 3 all
// give error_dirop; 4, 5, 18 and 19 give error_bootmediaop), so the key alone does not tell them
// apart. The size is fixed at kResultKeyCount, so a 52nd initializer fails to compile.
const char* const kResultKeys[kResultKeyCount] = {
    "upgrade_success",                     // 0
    "error_dirop",                         // 1
    "error_dirop",                         // 2
    "error_dirop",                         // 3
    "error_bootmediaop",                   // 4
    "error_bootmediaop",                   // 5
    "error_read_ver",                      // 6
    "error_read_patch_ver",                // 7
    "error_read_mod",                      // 8
    "error_read_patch_mod",                // 9
    "error_version",                       // 10
    "error_model",                         // 11
    "error_company",                       // 12
    "error_patch",                         // 13
    "error_update_unknown",                // 14
    "error_bkp_bootmedia",                 // 15
    "error_bootmedia_space",               // 16
    "error_update_unknown",                // 17
    "error_bootmediaop",                   // 18
    "error_bootmediaop",                   // 19
    "error_update_unknown",                // 20
    "error_update_unknown",                // 21
    "error_update_unknown",                // 22
    "error_memory",                        // 23
    "error_reboot",                        // 24
    "error_ha_remote",                     // 25
    "error_patch",                         // 26
    "error_update_unknown",                // 27
    "error_update_unknown",                // 28
    "error_update_unknown",                // 29
    "error_update_unknown",                // 30
    "error_update_unknown",                // 31
    "error_mkfs",                          // 32
    "error_patch",                         // 33
    "error_mkfs",                          // 34
    "error_mkfs",                          // 35
    "error_update_unknown",                // 36
    "error_update_unknown",                // 37
    "error_update_unknown",                // 38
    "error_update_unknown",                // 39
    "error_update_unknown",                // 40
    "error_apply_lock",                    // 41
    "error_update_unknown",                // 42
    "error_update_unknown",                // 43
    "error_update_unknown",                // 44
    "error_update_unknown",                // 45
    "error_download",                      // 46
    "error_update_unknown",                // 47
    "error_upgrade_local_volume_abnormal", // 48
    "error_ha_is_not_healthy",             // 49
    "error_update_unknown",                // 50
};

// Returns the table entry for a code in 0..50 and null for anything else, so callers must check
// for null. For example, 26 (kResultStagingFailed) gives "error_patch", while -1 (kResultUsage)
// and 51 both give null.
const char* UPDTResultKey(int code)
{
    // The range test is evaluated first and short-circuits, so kResultKeys is never indexed with a
    // negative or too-large code.
    return code >= 0 && code < kResultKeyCount ? kResultKeys[code] : nullptr;
}
