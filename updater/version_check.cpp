// version_check.cpp: the upgrade rules between the running (or installed) system and the
// package: supported major versions, a supported starting version, and a newer build.
#define VLOG_MODULE "updater"
#include "helpers/errors.h"
#include "update_context.h"

#include <cstdio>

#include "status.h"
#include "version.h"

int UPDTCheckVersion(const SysVersionInfo* sys, const PatchVersionInfo* patch, int networkInstall,
                     int diskVariant, int* result)
{
    if (!sys || !patch || !result) {
        VLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (sys->major <= 1 || patch->major <= 1) {
        VLOG(LOG_ERR, "orgMajorVersion=%d, patch version: %d", sys->major, patch->major);
        *result = kResultMajorTooOld;
        return -1;
    }
    // A direct update needs VOM 4.0 or later; the network installer replaces the system
    // anyway and skips this rule.
    if (!networkInstall && sys->versionNumber < 400) {
        VLOG(LOG_ERR, "orgVOMVersion=%d", sys->versionNumber);
        UPDTSetExtraMessage(sys->versionNumber <= 200 ? "Please upgrade to VOM 2.2 first."
                                                      : "Please upgrade to VOM 4.0 first.");
        *result = kResultRewriteFailed;
        return -1;
    }
    bool newer = diskVariant ? patch->buildNumber >= sys->buildNumber
                             : patch->buildNumber > sys->buildNumber;
    VLOG(LOG_ERR, "orgBuildNumber = %d, newBuildNumber=%d", sys->buildNumber, patch->buildNumber);
    if (!newer) {
        *result = kResultNotNewer;
        return -1;
    }
    char line[256];
    snprintf(line, sizeof(line), "Upgrade from version %d.%d.%d.%d to version %d.%d.%d.%d",
             sys->major, sys->minor, sys->buildPhase, sys->buildNumber, patch->major, patch->minor,
             patch->buildPhase, patch->buildNumber);
    UPDTReportEvent(UPDTRunContext(), line); // the process's run: its update log
    return 0;
}
