// system_patch_file_get.cpp: the system patch files that a later system migration needs,
// copied from the update directory to the root partition by the staging step.
#define VLOG_MODULE "system_patch_file_get"
#include "helpers/errors.h"

#include <algorithm>
#include <cstring>

#include "staging.h"

namespace {

constexpr char kPatchFiles[kPatchFileCount][kPatchFileNameSize] = {"zImage", "rd.bin", "updater",
                                                                   "VERSION"};

} // namespace

int system_patch_file_get(char* buffer, int size, int* count)
{
    if (!buffer || size <= 0 || !count) {
        VLOG(LOG_ERR, "parameter cannot be NULL");
        return -1;
    }
    memcpy(buffer, kPatchFiles, std::min<size_t>(sizeof(kPatchFiles), static_cast<size_t>(size)));
    *count = kPatchFileCount;
    return 0;
}
