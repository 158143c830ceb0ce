// run_settings.h: the settings of a run, parsed from the command line and owned by the run's
// context (update_context.h).
#pragma once

#include <cstddef>

constexpr size_t kStagingVolumeSize = 32; // at most 31 characters, longer values are cut
constexpr size_t kUpdateDirSize = 256;    // at most 255 characters
constexpr size_t kEventNameSize = 64;
constexpr size_t kVersionFileSize = 128;

struct RunSettings {
    char stagingVolume[kStagingVolumeSize] = "/volume1"; // -v, -r, -d
    char updateDir[kUpdateDirSize] = "";                 // absolute once the run entered it
    bool groupUpdate = false;                            // -g
    bool networkInstall = false;                         // "/initrd" does not exist
    bool decompress = false;                             // -x
    bool bootImagesOnly = false;                         // -r
    char eventName[kEventNameSize] = "";                 // -c
    char versionFile[kVersionFileSize] = "";             // -p
};
