// version_read.cpp: reads the version records of the system (its factory-defaults files
// under a root: "/" running, "/tmpRoot" on the disks) and of the package (its VERSION).
// A key whose value does not fit its buffer counts as missing, as the appliance's own
// readers do.
#define VLOG_MODULE "updater"
#include "helpers/errors.h"
#include "helpers/number_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "status.h"
#include "version.h"
#include "vlibc_kv.h"

namespace {

// A key counts as read when the reader finds it and its value fits: an absent key (or one
// with nothing after "=") and a value too long for the buffer fail alike. An empty value
// ("") is read and converts to 0 like any other text that is not a number.
bool ReadKey(const char* file, const char* key, char* buffer, int size)
{
    return VLIBCFileGetKeyValue(file, key, buffer, size, 0) > 0;
}

int32_t ToInt32(const char* text)
{
    return velm::base::TextToInt32(text);
}
// A size in KB of the package's VERSION. Sizes are added up and compared with the room on
// the appliance's disks, so one that is negative or larger than any disk the appliance can
// have is refused here (false) rather than overflowing a sum later.
bool ToSizeKB(const char* text, int64_t* size)
{
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    if (errno == ERANGE || value < 0 || value > kMaxExtractSizeKB) return false;
    *size = value;
    return true;
}

} // namespace

int32_t UPDTVersionNumber(int32_t major, int32_t minor)
{
    return major * 100 + minor % 100;
}

bool UPDTVersionValid(int32_t buildNumber, int32_t versionNumber)
{
    return buildNumber != 0 && versionNumber > 99;
}

int UPDTReadSysVersion(const char* root, SysVersionInfo* info, int* result)
{
    if (!root || !info || !result) {
        VLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char confPath[128], versionPath[128];
    snprintf(confPath, sizeof(confPath), "%s/%s", root, "/etc.defaults/velminfo.conf");
    snprintf(versionPath, sizeof(versionPath), "%s/%s", root, "/etc.defaults/VERSION");

    char unique[kUniqueSize] = "";
    if (!ReadKey(confPath, "unique", unique, sizeof(unique))) {
        VLOG(LOG_ERR, "fail to read company in %s", confPath);
        *result = kResultSysModelBad;
        return -1;
    }
    char major[5] = "", minor[5] = "", phase[17] = "", build[9] = "";
    const char* failure = nullptr;
    if (!ReadKey(versionPath, "majorversion", major, sizeof(major)))
        failure = "major version";
    else if (!ReadKey(versionPath, "minorversion", minor, sizeof(minor)))
        failure = "minor version";
    else if (!ReadKey(versionPath, "buildphase", phase, sizeof(phase)))
        failure = "buildphase";
    else if (!ReadKey(versionPath, "buildnumber", build, sizeof(build)))
        failure = "buildnumber";
    if (failure) {
        VLOG(LOG_ERR, "fail to read %s in %s", failure, versionPath);
        *result = kResultSysVersionBad;
        return -1;
    }

    info->major = ToInt32(major);
    info->minor = ToInt32(minor);
    info->buildPhase = ToInt32(phase);
    info->buildNumber = ToInt32(build);
    info->versionNumber = UPDTVersionNumber(info->major, info->minor);
    snprintf(info->unique, sizeof(info->unique), "%s", unique);

    if (!UPDTVersionValid(info->buildNumber, info->versionNumber)) {
        VLOG(LOG_ERR, "bad buildnumber or version of system in [%s]: %s, %s, %s", root, build,
             major, minor);
        *result = kResultSysVersionBad;
        return -1;
    }
    return 0;
}

int UPDTReadPatchVersion(const char* dir, PatchVersionInfo* info, int* result)
{
    if (!dir || !info || !result) {
        VLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", dir, "VERSION");

    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IRUSR) ||
        st.st_size == 0) {
        VLOG(LOG_ERR, "the file [%s]", path);
        *result = kResultPatchVersionBad;
        return -1;
    }
    char unique[kUniqueSize] = "";
    if (!ReadKey(path, "unique", unique, sizeof(unique))) {
        *result = kResultPatchModelBad;
        return -1;
    }

    char major[5] = "", minor[5] = "", phase[17] = "", build[9] = "";
    char extract[128] = "", packageExtract[128] = "", indexdbExtract[128] = "";
    struct Field {
        const char* key;
        char* buffer;
        int size;
        const char* failure;
    };
    const Field fields[] = {
        {"majorversion", major, sizeof(major), "Fail to read new major version"},
        {"minorversion", minor, sizeof(minor), "Fail to read new minor version"},
        {"buildphase", phase, sizeof(phase), "Fail to read new build phase"},
        {"buildnumber", build, sizeof(build), "Fail to read new build number"},
        {"extractsize", extract, sizeof(extract), "Fail to get patch size"},
        {"packageextractsize", packageExtract, sizeof(packageExtract), "Fail to get package size"},
        {"indexdbextractsize", indexdbExtract, sizeof(indexdbExtract), "Fail to get indexdb size"},
    };
    for (const Field& field : fields) {
        if (!ReadKey(path, field.key, field.buffer, field.size)) {
            VLOG(LOG_ERR, "%s", field.failure);
            *result = kResultPatchVersionBad;
            return -1;
        }
    }

    snprintf(info->unique, sizeof(info->unique), "%s", unique);
    info->major = ToInt32(major);
    info->minor = ToInt32(minor);
    info->buildPhase = ToInt32(phase);
    info->buildNumber = ToInt32(build);
    info->versionNumber = UPDTVersionNumber(info->major, info->minor);
    const struct {
        const char* key;
        const char* text;
        int64_t* size;
    } sizes[] = {
        {"extractsize", extract, &info->extractSize},
        {"packageextractsize", packageExtract, &info->packageExtractSize},
        {"indexdbextractsize", indexdbExtract, &info->indexdbExtractSize},
    };
    for (const auto& size : sizes) {
        if (!ToSizeKB(size.text, size.size)) {
            VLOG(LOG_ERR, "bad %s of patch in [%s]: %s", size.key, path, size.text);
            *result = kResultPatchVersionBad;
            return -1;
        }
    }

    if (!UPDTVersionValid(info->buildNumber, info->versionNumber)) {
        VLOG(LOG_ERR, "bad buildnumber or version of patch in [%s]: %s, %s, %s", path, build, major,
             minor);
        *result = kResultPatchVersionBad;
        return -1;
    }
    return 0;
}
