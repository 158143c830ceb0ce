// update_lun_bkp_dest_type.cpp: UpdateLunBkpDestType. Old LUN backup tasks name their
// destination kind as "0" (local) or "1" (network); the new firmware tells internal volumes
// from external devices: "internal", "external" or "network". A local task's kind comes from
// the share at the start of its `full_path`: a share on an internal or expansion volume is
// "internal", one on a USB or eSATA volume "external", and a share that no longer exists is
// taken to have been on an external device.
// All tasks are converted in memory and the file is replaced once, atomically, beside
// itself (kBareSectionLine lines). A task whose kind cannot be determined keeps its value and
// is logged; a value already in the new form is logged as illegal and left alone, so a
// second run changes nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <cstring>
#include <map>
#include <string>

#include "steps_tasks.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_keys.h"

namespace {

using namespace velm::base;

// The new value for a local task's `full_path`, or "" when it cannot be determined.
std::string LocalKind(const char* section, const char* fullPath)
{
    const char* slash = strchr(fullPath, '/');
    if (!slash) {
        VLOG(LOG_ERR, "unable to get share name");
        return {};
    }
    std::string shareName(fullPath, slash - fullPath);
    VELMSHARE share;
    int found = VELMShareGet(shareName.c_str(), &share);
    if (found == 0) {
        VLOG_ERRSTATE(LOG_ERR, "failed to get share, assume share is external device");
        return "external";
    }
    if (found < 0) {
        VLOG_ERRSTATE(LOG_ERR, "failed to get share %s of section \"%s\", left as it is",
                      shareName.c_str(), section);
        return {};
    }
    VOLUME_PATH_INFO volume;
    if (volume_path_parse(share.path, &volume) != 1) {
        VLOG_ERRSTATE(LOG_ERR, "fail to parse volume infomation");
        return {};
    }
    switch (volume.kind) {
    case VOLUME_KIND_INTERNAL:
    case VOLUME_KIND_EXPANSION:
        return "internal";
    case VOLUME_KIND_USB:
    case VOLUME_KIND_SATA:
        return "external";
    default:
        VLOG(LOG_ERR, "unknown volume kind of section \"%s\", left as it is", section);
        return {};
    }
}

// Replaces the `dest_type` line of every section in `values` in one rewrite.
bool Rewrite(const char* file, const std::map<std::string, std::string>& values)
{
    FileRewrite rewrite;
    if (!rewrite.open(file)) return false;
    const std::string* value = nullptr;
    for (std::string_view line : rewrite.lines()) {
        if (kv::IsSectionHeader(line)) {
            value = nullptr;
            for (const auto& [name, newValue] : values)
                if (kv::IsHeaderOf(kv::Chomp(line), name)) value = &newValue;
        } else if (value && !kv::IsComment(line)) {
            auto pair = kv::SplitEntry(line);
            if (pair && pair->key == "dest_type") {
                if (!rewrite.printf(kBareSectionLine, "dest_type", value->c_str())) return false;
                continue;
            }
        }
        if (!rewrite.write(line)) return false;
    }
    if (rewrite.readFailed()) return false;
    return rewrite.commit();
}

} // namespace

int UpdateLunBkpDestType(const StepEnv&)
{
    const char* file = VELM_LUNBKP_TASK_CONF;
    if (VLIBCFileIsRegular(file) != 1) return 0;
    vlibc::UniqueList list(VLIBCSzListAlloc(1024));
    if (!list) {
        VLOG(LOG_ERR, "Failed to VLIBCSzListAlloc, errno=0X%X", VLIBCErrGet());
        return -1;
    }
    if (VLIBCFileEnumSection(file, HandleRef(list)) <= 0) {
        VLOG_ERRSTATE(LOG_ERR, "failed to enum LUN backup task");
        return -1;
    }
    std::map<std::string, std::string> values;
    for (int i = 0; i < list->count; ++i) {
        const char* section = VLIBCSzListGet(list.get(), i);
        char destType[32] = "";
        if (VLIBCFileGetSectionValue(file, section, "dest_type", destType, sizeof destType) < 0) {
            VLOG_ERRSTATE(LOG_ERR, "failed to get the dest type of section \"%s\"", section);
            continue;
        }
        std::string value;
        if (strcmp(destType, "1") == 0) {
            value = "network";
        } else if (strcmp(destType, "0") == 0) {
            char fullPath[4096] = "";
            if (VLIBCFileGetSectionValue(file, section, "full_path", fullPath, sizeof fullPath) <
                0) {
                VLOG_ERRSTATE(LOG_ERR, "failed to get path of section \"%s\"", section);
                continue;
            }
            value = LocalKind(section, fullPath);
            if (value.empty()) continue;
        } else {
            VLOG(LOG_ERR, "illegal value for dest_type");
            continue;
        }
        values[section] = value;
    }
    if (!values.empty() && !Rewrite(file, values)) {
        VLOG_ERRSTATE(LOG_ERR, "failed to set dest loc type");
        return -1;
    }
    return 0;
}
