// update_nsswitch_conf.cpp: UpdateNsswitchConf. With both directory services configured
// the order of their services in the name-service switch decides which one answers first:
// an LDAP-bound appliance ("ldapbinded") names ldap before winbind, a domain member
// ("domainjoined") winbind before ldap, for the databases passwd, shadow and group.
#define VLOG_MODULE "updater_lib"
#include <algorithm>
#include <fcntl.h>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"
#include "steps_network.h"
#include "velmsdk.h"
#include "vlibc.h"

namespace {

constexpr const char* kInfo = "/etc/velminfo.conf";

// Removes `last` from the line of each database, adds `first` where missing, appends `last`
// again: each line then names `first` before `last`.
bool Order(const char* first, const char* last)
{
    for (const char* database : {"passwd", "shadow", "group"})
        if (VELMNsswitchServiceSet(database, last, VELM_NSSWITCH_REMOVE) < 0 ||
            VELMNsswitchServiceSet(database, first, VELM_NSSWITCH_ADD) < 0 ||
            VELMNsswitchServiceSet(database, last, VELM_NSSWITCH_ADD) < 0)
            return false;
    return true;
}

// True when every database line already names `first` and ends its services (up to a "#")
// with `last`, named once: the edits of Order would then change nothing that the C library
// reads, and the start-up leaves the file alone. A file that cannot be read is not ordered
// (Order restores it from the defaults).
bool Ordered(std::string_view first, std::string_view last)
{
    velm::base::UniqueFd fd(open(VELM_NSSWITCH_CONF, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    velm::base::LineReader reader(fd.get());
    bool seen[3] = {};
    constexpr std::string_view kDatabases[3] = {"passwd:", "shadow:", "group:"};
    for (std::string_view line : velm::base::LineReader::Lines(reader)) {
        for (int i = 0; i < 3; ++i) {
            if (seen[i] || !line.starts_with(kDatabases[i])) continue;
            seen[i] = true; // only the first line of a database is edited
            std::string_view services = line.substr(kDatabases[i].size());
            services = services.substr(0, services.find_first_of("#\n"));
            std::vector<std::string_view> words;
            for (size_t at = 0; at < services.size();) {
                const size_t start = services.find_first_not_of(" \t", at);
                if (start == std::string_view::npos) break;
                const size_t end = std::min(services.find_first_of(" \t", start), services.size());
                words.push_back(services.substr(start, end - start));
                at = end;
            }
            if (words.empty() || words.back() != last ||
                std::count(words.begin(), words.end(), last) != 1 ||
                std::find(words.begin(), words.end(), first) == words.end())
                return false;
        }
    }
    return !reader.failed();
}

} // namespace

int UpdateNsswitchConf(const StepEnv&)
{
    if (VLIBCFileCheckKeyValue(kInfo, "ldapbinded", "yes", 0) == 1) {
        if (!Ordered("ldap", "winbind") && !Order("ldap", "winbind")) {
            VLOG(LOG_ERR, "Failed to set ldap to [%s]", VELM_NSSWITCH_CONF);
            return -1;
        }
    } else if (VLIBCFileCheckKeyValue(kInfo, "domainjoined", "yes", 0) == 1) {
        if (!Ordered("winbind", "ldap") && !Order("winbind", "ldap")) {
            VLOG(LOG_ERR, "Failed to set winbind to [%s]", VELM_NSSWITCH_CONF);
            return -1;
        }
    }
    return 0;
}
