// disk_path_parse.cpp: disk_path_parse, the kind and number of a disk from its name (the
// rule is in velm_disk.h). Readers name the disk to a person ("Test on disk 2"), so a
// name that fits no rule is "other", never a guessed internal disk.
#include "helpers/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "velm_disk.h"
#include "vlibc.h"

namespace {

constexpr const char* kDefaults = "/etc.defaults/velminfo.conf";

// Returns an empty string when the key is missing or cannot be read, so a missing key lists no
// disks and adds no units.
std::string DefaultValue(const char* key)
{
    char value[1024] = "";
    if (VLIBCFileGetKeyValue(kDefaults, key, value, sizeof value, 0) <= 0) return {};
    return value;
}

// Matches `name` against a comma-separated list with spaces trimmed from each item; for example,
// "sdq, sdr" matches "sdr".
bool Listed(const std::string& list, std::string_view name)
{
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string_view item(list.data() + pos, comma - pos);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item == name) return true;
        pos = comma + 1;
    }
    return false;
}

// Index of "sd<letters>" (bijective base 26), or -1.
long DiskIndex(std::string_view name)
{
    // Worked example: "sda" gives 0, "sdz" gives 25, and "sdab" gives (1*26+2)-1 = 27. At most
    // four letters are read, so the index stays small.
    if (name.size() < 3 || name.substr(0, 2) != "sd" || name.size() > 6) return -1;
    long index = 0;
    for (char c : name.substr(2)) {
        if (c < 'a' || c > 'z') return -1;
        index = index * 26 + (c - 'a' + 1);
    }
    return index - 1;
}

} // namespace

extern "C" int disk_path_parse(const char* disk, DISK_PATH_INFO* info)
{
    if (!disk || !info) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // Every later return of 1 leaves the fields that were not set at zero.
    memset(info, 0, sizeof *info);
    std::string_view name(disk);
    if (name.substr(0, 5) == "/dev/") name.remove_prefix(5);
    if (name.empty()) return 1;

    // eSATA names are checked before the index, so a listed "sd" name is never counted as an
    // internal disk.
    if (Listed(DefaultValue("esata_disks"), name)) {
        info->kind = DISK_KIND_ESATA;
        return 1;
    }
    long index = DiskIndex(name);
    if (index < 0) return 1;
    long internal = VLIBCConfMaxDisksGet();
    // Internal disks take the lowest indices; with 4 internal disks, "sdd" (index 3) is disk 4.
    if (index < internal) {
        info->kind = DISK_KIND_INTERNAL;
        info->number = static_cast<int>(index + 1);
        return 1;
    }
    long first = internal;
    // Units are "name:count" entries numbered on from the internal disks. With 4 internal disks
    // and "A:5,B:5", "sdj" (index 9) passes A (4..8) and becomes disk 1 of B.
    std::string units = DefaultValue("expansion_units");
    size_t pos = 0;
    while (pos < units.size()) {
        size_t comma = units.find(',', pos);
        if (comma == std::string::npos) comma = units.size();
        std::string item = units.substr(pos, comma - pos);
        pos = comma + 1;
        // The last colon splits name from count. Entries with an empty name or a count of zero or
        // less are skipped and do not move `first`.
        size_t colon = item.rfind(':');
        if (colon == std::string::npos || colon == 0) continue;
        long count = strtol(item.c_str() + colon + 1, nullptr, 10);
        if (count <= 0) continue;
        if (index < first + count) {
            info->kind = DISK_KIND_EXPANSION;
            info->number = static_cast<int>(index - first + 1);
            snprintf(info->unit, sizeof info->unit, "%.*s", static_cast<int>(colon), item.c_str());
            return 1;
        }
        first += count;
    }
    return 1;
}
