// update_openvpn_client_plugin.cpp: VPN client profiles run the down-root plugin with the
// firmware's ip-down script. Profile settings ("ovpn_*.conf", key/value) get the key
// "plugin"; OpenVPN configurations ("client_o*") get their "plugin" line replaced. Both
// edits set a fixed value, so a second run writes the same files. The profile settings are
// sourced by shell scripts, so the value is written double-quoted as their other keys are:
// unquoted, its space would make a shell run the ip-down script while reading the file.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "steps_services.h"
#include "vlibc_file.h"
#include "vlibc_kv.h"
#include "step_keys.h"

namespace {
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
constexpr const char* kPlugin =
    "/lib/openvpn/openvpn-down-root.so /usr/velm/etc.defaults/velmvpnclient/scripts/ip-down";
} // namespace

int UpdateOpenvpnClientPlugin(const StepEnv&)
{
    constexpr const char* kDir = "/usr/velm/etc/velmvpnclient/openvpn";
    std::unique_ptr<DIR, DirCloser> dir(opendir(kDir));
    if (!dir) {
        VLOG(LOG_ERR, "Fail to open folder (%s) (%m)", kDir);
        return 0;
    }
    const std::string pluginLine = std::string("plugin ") + kPlugin;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        const std::string path = std::string(kDir) + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (name.starts_with("ovpn_") && name.ends_with(".conf")) {
            if (VLIBCFileSetKeyValue(path.c_str(), "plugin", kPlugin, kQuotedLine) < 0)
                VLOG(LOG_ERR, "Failed to Set key %s to file %s.", "plugin", path.c_str());
        } else if (name.starts_with("client_o")) {
            if (VLIBCFileSetLine(path.c_str(), "plugin", pluginLine.c_str(), 0) < 0)
                VLOG(LOG_ERR, "Failed to Set line to file %s.", path.c_str());
        }
    }
    return 0;
}
