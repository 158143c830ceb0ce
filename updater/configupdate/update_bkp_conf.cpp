// update_bkp_conf.cpp: UpdateBkpConf and ConvertBkpSharesToFolders. Old backup tasks name
// their sources as shares (`bkp_shares`, "a,b"); the new firmware reads folders
// (`bkp_folders`, "/a:/b"). Every section of a file that still holds `bkp_shares` is
// converted, and all of them go into the file in one atomic rewrite, so a reader sees either
// the old file or the whole new one. A section without either key cannot be converted: it is
// logged and left as it is, the others are still converted, and the result is -1. The three
// files are converted each on its own, whatever happened to the one before.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <map>
#include <string>

#include "steps_tasks.h"
#include "vlibc.h"
#include "step_keys.h"

namespace {

using namespace velm::base;

constexpr const char* kSectionLineFormat = kQuotedSectionLine;
constexpr size_t kMaxFolders = 4093;

// "/" + shares with every "," as ":/"; false when the result is longer than allowed.
bool SharesToFolders(std::string_view shares, std::string* folders)
{
    if (shares.empty()) {
        folders->clear();
        return true;
    }
    std::string out = "/";
    for (char c : shares) {
        if (c == ',')
            out += ":/";
        else
            out += c;
    }
    if (out.size() > kMaxFolders) return false;
    *folders = std::move(out);
    return true;
}

// Writes the converted sections in place of their old entries; comment lines inside a
// section stay after the new entries, as the section writer of the core library keeps them.
bool RewriteSections(const char* file, const std::map<std::string, vlibc::UniqueHash>& sections)
{
    FileRewrite rewrite;
    if (!rewrite.open(file)) return false;
    bool inside = false;
    for (std::string_view line : rewrite.lines()) {
        if (kv::IsSectionHeader(line)) {
            inside = false;
            for (const auto& [name, hash] : sections) {
                if (!kv::IsHeaderOf(kv::Chomp(line), name)) continue;
                if (VLIBCSzHashToFile(rewrite.stream(), name.c_str(), hash.get(),
                                      kSectionLineFormat) != 0)
                    return false;
                inside = true;
                break;
            }
            if (inside) continue;
        } else if (inside && !kv::IsComment(line)) {
            continue;
        }
        if (!rewrite.write(line)) return false;
    }
    if (rewrite.readFailed()) return false;
    return rewrite.commit();
}

} // namespace

int ConvertBkpSharesToFolders(const char* file)
{
    if (!file || VLIBCFileIsRegular(file) != 1) return 0;
    vlibc::UniqueList list(VLIBCSzListAlloc(1024));
    if (!list) {
        VLOG(LOG_ERR, "Out of memory");
        return -1;
    }
    if (VLIBCFileEnumSection(file, HandleRef(list)) <= 0) return 0;

    int result = 0;
    std::map<std::string, vlibc::UniqueHash> converted;
    for (int i = 0; i < list->count; ++i) {
        const char* section = VLIBCSzListGet(list.get(), i);
        vlibc::UniqueHash hash(VLIBCSzHashAlloc(1024));
        if (!hash) {
            VLOG(LOG_ERR, "Out of memory");
            return -1;
        }
        if (VLIBCFileGetSection(file, section, HandleRef(hash)) < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Fail to convert bkp_share to bkp_folder in %s ", file);
            result = -1;
            continue;
        }
        const char* shares = VLIBCSzHashGetValue(hash.get(), "bkp_shares");
        if (!shares) {
            // Already converted, or nothing to convert from.
            if (!VLIBCSzHashGetValue(hash.get(), "bkp_folders")) {
                VLOG(LOG_ERR, "Fail to convert bkp_share to bkp_folder in %s", file);
                result = -1;
            }
            continue;
        }
        if (!VLIBCSzHashGetValue(hash.get(), "bkp_folders")) {
            std::string folders;
            if (!SharesToFolders(shares, &folders)) {
                VLOG(LOG_ERR, "Fail to convert bkp_share to bkp_folder in %s", file);
                result = -1;
                continue;
            }
            if (VLIBCSzHashSetValue(HandleRef(hash), "bkp_folders", folders.c_str()) < 0) {
                VLOG(LOG_ERR, "Out of memory");
                return -1;
            }
        }
        VLIBCSzHashRemoveKey(hash.get(), "bkp_shares");
        converted.emplace(section, std::move(hash));
    }
    if (!converted.empty() && !RewriteSections(file, converted)) {
        VLOG_ERRSTATE(LOG_ERR, "Fail to convert bkp_share to bkp_folder in %s ", file);
        return -1;
    }
    return result;
}

int UpdateBkpConf(const StepEnv&)
{
    struct Conf {
        const char* file;
        const char* failure;
    };
    static const Conf confs[] = {
        {"/etc/velmlocalbkp.conf", "Failed to UpdateLocalBkpConf"},
        {"/etc/velmnetbkp.conf", "Failed to UpdateNetBkpConf"},
        {"/etc/velmnetbkps3.conf", "Failed to UpdateS3BkpConf"},
    };
    // Each file is converted on its own: a task that cannot be converted in one file must
    // not keep the tasks of the others in a form the new firmware does not read.
    int result = 0;
    for (const Conf& conf : confs) {
        if (ConvertBkpSharesToFolders(conf.file) < 0) {
            VLOG(LOG_ERR, "%s", conf.failure);
            result = -1;
        }
    }
    return result;
}
