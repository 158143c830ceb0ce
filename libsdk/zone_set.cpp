// zone_set.cpp: sets the appliance's time zone from the system's zone data: "/etc/localtime"
// (a copy of the zone file), "/etc/TZ" (its POSIX rule) and the setting "timezone". Both
// files are read by programs at any time, so each is replaced by the atomic rewrite. The zone
// is set again at every start-up; a file that already holds its bytes is left alone, so an
// unchanged zone costs no flash write.
#include "velm_zone.h"

#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/fd_io.h"
#include "helpers/file_rewrite.h"
#include "vlibc_kv.h"

using namespace velm::base;

namespace {

constexpr const char* kLocaltime = "/etc/localtime";
constexpr const char* kTzFile = "/etc/TZ";
constexpr const char* kZoneKey = "timezone";
constexpr size_t kMaxName = 255;

// A zone name is a relative path of the zone data made of plain components: nothing that
// could lead out of the zone data directory.
bool IsZoneName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxName || name.front() == '/') return false;
    for (char c : name)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
              c == '+' || c == '.'))
            return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool ReadFile(const std::string& path, std::string* data)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), false;
    if (!ReadAll(fd.get(), data)) return VERR(VLIBC_ERR_READ_FAILED), false;
    return true;
}

// True when `target` is a regular file (not a link) that holds exactly `content`.
bool Holds(const char* target, std::string_view content)
{
    UniqueFd fd(::open(target, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) != content.size())
        return false;
    std::string old;
    return ReadAll(fd.get(), &old) && old == content;
}

bool Install(const char* target, std::string_view content)
{
    if (Holds(target, content)) return true;
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = 0644;
    return rewrite.open(target, options) && rewrite.write(content) && rewrite.commit();
}

} // namespace

extern "C" int VELMZoneSet(const char* name)
{
    if (!name || !IsZoneName(name)) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    const std::string zoneFile = std::string(VELM_ZONE_DATA_DIR) + "/" + name;
    struct stat st;
    if (stat(zoneFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;

    char rule[256];
    if (VELMZoneRuleGet(zoneFile.c_str(), rule, sizeof(rule)) < 0) return -1;
    std::string zone;
    if (!ReadFile(zoneFile, &zone)) return -1;

    if (!Install(kLocaltime, zone)) return -1;
    if (!Install(kTzFile, std::string(rule) + "\n")) return -1;

    char current[kMaxName + 1] = "";
    if (VELMZoneGet(current, sizeof(current), nullptr) == 0 && std::string_view(current) == name)
        return 0;
    return VLIBCINFOSetKeyValue(kZoneKey, name) == 0 ? 0 : -1;
}
