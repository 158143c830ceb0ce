// zone_rule_get.cpp: the POSIX rule of a TZif zone file. A file of version 2 or later ends,
// after its 32-bit and its 64-bit data blocks, with a footer "\n<rule>\n" that describes the
// zone's local time after its last transition ("CET-1CEST,M3.5.0,M10.5.0/3").
#include "velm_zone.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/unique.h"

using velm::base::UniqueFd;

namespace {

constexpr size_t kHeaderSize = 44;
constexpr size_t kMaxZoneFile = 1 << 20; // zone files are a few kilobytes

uint32_t BigEndian32(std::string_view data, size_t at)
{
    auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(data[at + i]));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Size of the header at `at` and its data block, with `timeSize`-byte transition times; 0
// when there is no header there or the block is not complete.
size_t DataBlockSize(std::string_view data, size_t at, size_t timeSize)
{
    if (data.size() < at + kHeaderSize || data.substr(at, 4) != "TZif") return 0;
    uint64_t isut = BigEndian32(data, at + 20), isstd = BigEndian32(data, at + 24),
             leap = BigEndian32(data, at + 28), time = BigEndian32(data, at + 32),
             type = BigEndian32(data, at + 36), chars = BigEndian32(data, at + 40);
    uint64_t size =
        time * timeSize + time + type * 6 + chars + leap * (timeSize + 4) + isstd + isut;
    // The whole block must be there: a cut file is not a zone file.
    if (size > kMaxZoneFile || data.size() - at - kHeaderSize < size) return 0;
    return kHeaderSize + static_cast<size_t>(size);
}

} // namespace

extern "C" int VELMZoneRuleGet(const char* zoneFile, char* buffer, int size)
{
    if (!zoneFile || !buffer || size < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueFd fd(::open(zoneFile, O_RDONLY | O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    std::string data;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd.get(), chunk, sizeof(chunk))) > 0) {
        data.append(chunk, static_cast<size_t>(got));
        if (data.size() > kMaxZoneFile) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    }
    if (got < 0) return VERR(VLIBC_ERR_READ_FAILED), -1;

    // Version 1 files (version byte 0) carry no footer.
    size_t first = DataBlockSize(data, 0, 4);
    if (first == 0 || data[4] < '2') return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    size_t second = DataBlockSize(data, first, 8);
    if (second == 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string_view footer = std::string_view(data).substr(first + second);
    if (footer.size() < 3 || footer.front() != '\n') return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    size_t end = footer.find('\n', 1);
    if (end == std::string_view::npos || end == 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string_view rule = footer.substr(1, end - 1);
    if (rule.size() + 1 > static_cast<size_t>(size)) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    rule.copy(buffer, rule.size());
    buffer[rule.size()] = '\0';
    return static_cast<int>(rule.size());
}
