// sys_partition.cpp: room on the system partition for the unpacked root file system:
// the RAID array "/dev/md0" by its block-device size, else the first partition of
// "/dev/hda" by the partitioning tool's table (a resizeable partition counts at the size
// it will be given).
#define VLOG_MODULE "updater"
#include "helpers/errors.h"
#include "helpers/number_text.h"
#include "helpers/command.h"
#include "helpers/shell_quote.h"
#include "helpers/unique.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <vector>

#include "capacity.h"
#include "vlibc_kv.h"

using velm::base::ShellQuote;
using velm::base::UniqueFd;

namespace {

struct Word {
    std::string_view text;
    size_t end; // offset just past the word in its line
};

std::vector<Word> SplitWords(std::string_view line)
{
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n')
            ++i;
        if (i > start) words.push_back({line.substr(start, i - start), i});
        if (i < line.size() && line[i] == '\n') break;
    }
    return words;
}

bool FollowedByBlank(std::string_view line, const Word& word)
{
    return word.end < line.size() && (line[word.end] == ' ' || line[word.end] == '\t');
}

uint64_t ToU64(std::string_view s)
{
    return strtoull(std::string(s).c_str(), nullptr, 10);
}
int64_t ToI64(std::string_view s)
{
    return strtoll(std::string(s).c_str(), nullptr, 10);
}
uint32_t ToHex(std::string_view s)
{
    return velm::base::TextToUint32(std::string(s).c_str(), 16);
}

std::vector<std::string_view> Lines(std::string_view output)
{
    std::vector<std::string_view> lines;
    while (!output.empty()) {
        size_t nl = output.find('\n');
        lines.push_back(output.substr(0, nl));
        if (nl == std::string_view::npos) break;
        output.remove_prefix(nl + 1);
    }
    return lines;
}

// The appliance's own tool: the partition's line comes first, "device start end sectors
// type ...", and words 1, 3 and 4 are each followed by a blank or a tab.
int64_t ParseOneLine(std::string_view line, uint64_t* start, uint32_t* type)
{
    std::vector<Word> words = SplitWords(line);
    if (words.size() < 5) return -1;
    if (!FollowedByBlank(line, words[1]) || !FollowedByBlank(line, words[3]) ||
        !FollowedByBlank(line, words[4]))
        return -1;
    if (start) *start = ToU64(words[1].text);
    if (type) *type = ToHex(words[4].text);
    return ToI64(words[3].text);
}

// Newer tools print the disk's description, then a header ("Device Boot Start End Sectors
// Size Id Type", older ones "Device Boot Start End #sectors Id System") and every
// partition's line; the Boot column holds "*" or nothing.
int64_t ParseTable(const std::vector<std::string_view>& lines, size_t header,
                   std::string_view partName, uint64_t* start, uint32_t* type)
{
    std::vector<std::string_view> columns;
    for (const Word& w : SplitWords(lines[header]))
        if (w.text != "Boot") columns.push_back(w.text);
    auto column = [&](std::string_view name) -> int {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return static_cast<int>(i);
        return -1;
    };
    int startCol = column("Start"), sectorsCol = column("Sectors"), idCol = column("Id");
    if (sectorsCol < 0) sectorsCol = column("#sectors"); // the header of older tools
    if (startCol < 0 || sectorsCol < 0) return -1;
    for (size_t i = header + 1; i < lines.size(); ++i) {
        std::vector<Word> words = SplitWords(lines[i]);
        if (words.empty() || words[0].text != partName) continue;
        if (words.size() > 1 && words[1].text == "*") words.erase(words.begin() + 1);
        int needed = std::max(startCol, std::max(sectorsCol, idCol));
        if (static_cast<int>(words.size()) <= needed) return -1;
        if (start) *start = ToU64(words[startCol].text);
        if (type) *type = idCol >= 0 ? ToHex(words[idCol].text) : 0;
        return ToI64(words[sectorsCol].text);
    }
    return -1;
}

} // namespace

int64_t RCParsePartitionOutput(std::string_view output, int partition, std::string_view deviceName,
                               uint64_t* start, uint32_t* type)
{
    std::vector<std::string_view> lines = Lines(output);
    if (lines.empty()) return -1;
    std::string partName = "/dev/" + std::string(deviceName) + std::to_string(partition);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<Word> words = SplitWords(lines[i]);
        if (words.size() >= 3 && words[0].text == "Device" &&
            lines[i].find("Start") != std::string_view::npos)
            return ParseTable(lines, i, partName, start, type);
    }
    // No header: the one-line form, whose first line is the partition's (at most 255
    // characters are read of it).
    std::string_view first = output.substr(0, std::min<size_t>(output.size(), 255));
    return ParseOneLine(first.substr(0, first.find('\n') == std::string_view::npos
                                            ? first.size()
                                            : first.find('\n') + 1),
                        start, type);
}

int64_t RCPartitionConfigs(int partition, const char* device, uint64_t* start, uint32_t* type)
{
    if (!device || partition < 1) return -1;
    std::string_view name = device;
    if (name.starts_with("/dev/")) name.remove_prefix(5);
    std::string cmd = "/sbin/sfdisk -l -uS -N" + std::to_string(partition) + " " +
                      ShellQuote("/dev/" + std::string(name)) + " 2>/dev/null";
    std::string output;
    velm::base::CommandOptions capture;
    capture.output = &output;
    // What the tool printed is parsed whatever its exit status (it lists, then may complain).
    if (!velm::base::RunShell(cmd, capture).started()) return -1;
    return RCParsePartitionOutput(output, partition, name, start, type);
}

int UPDTSysPartitionResizeable(int64_t sectors)
{
    uint64_t start = 0;
    uint32_t type = 0;
    if (RCPartitionConfigs(3, "/dev/hda", &start, &type) < 0) {
        VLOG(LOG_ERR, "RCPartitionConfigs(/dev/hda3) failed");
        return 0;
    }
    if (start <= kLowestThirdPartitionStart) {
        VLOG(LOG_ERR, "System Partition is not resizeable. (%llu)",
             static_cast<unsigned long long>(start));
        return 0;
    }
    return sectors == static_cast<int64_t>(kResizeableSectors1) ||
                   sectors == static_cast<int64_t>(kResizeableSectors2)
               ? 1
               : 0;
}

int UPDTCheckSysPartition(int64_t extractSizeKB)
{
    uint32_t capacity = 0; // KB, kept to 32 bits as the appliance does
    if (VLIBCConfSupportRaid()) {
        const char* md = "/dev/md0";
        UniqueFd fd(open(md, O_RDONLY | O_CLOEXEC));
        if (!fd) {
            VLOG(LOG_ERR, "Failed to open [%s]", md);
            return 0;
        }
        uint64_t bytes = 0;
        if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
            VLOG(LOG_ERR, "Failed to ioctl get size [BLKGETSIZE64]");
            return 0;
        }
        capacity = static_cast<uint32_t>(bytes / 1024);
    } else {
        uint64_t start = 0;
        uint32_t type = 0;
        int64_t sectors = RCPartitionConfigs(1, "/dev/hda", &start, &type);
        if (sectors < 0) {
            VLOG(LOG_ERR, "RCPartitionConfigs(/dev/hda1) failed");
            return 0;
        }
        capacity = UPDTSysPartitionResizeable(sectors) == 1
                       ? static_cast<uint32_t>(kResizedSysPartitionKB)
                       : static_cast<uint32_t>(sectors / 2);
    }
    // A size out of range (negative, or a sum that does not fit) never fits.
    int64_t needed = 0;
    bool inRange =
        extractSizeKB >= 0 && !__builtin_add_overflow(extractSizeKB, kSysPartitionSpareKB, &needed);
    if (inRange && needed - 1 < static_cast<int64_t>(capacity)) return 1;
    VLOG(LOG_ERR, "System Partition is not sufficient. (%lu < %lld)",
         static_cast<unsigned long>(capacity),
         static_cast<long long>(inRange ? needed : extractSizeKB));
    return 0;
}
