// checksum_file.cpp: verification of the boot device's "checksum.velm" against the images
// beside it. The lines come from the package's producer; the CRC and size words are compared
// as the text that the appliance's checksum tool prints, so any producer that runs the same
// tool agrees with this check. The verification logs nothing: the caller does.
#include "bootmedia/checksum_file.h"
#include "helpers/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/command.h"
#include "helpers/shell_quote.h"
#include "helpers/unique.h"

using velm::base::RunShell;
using velm::base::ShellQuote;
using velm::base::UniqueFd;
using velm::base::UniqueFile;

namespace {

constexpr const char* kChecksumFile = "checksum.velm";
constexpr const char* kSummaryWord = "Velmcksum";
constexpr int kLineSize = 512; // lines of up to 511 characters; the rest reads as a next line
constexpr size_t kNumberField = 15;
constexpr size_t kPathField = 255;

// Fixed sample sums of files that have no data to sample.
constexpr int64_t kSampleBlockDevice = 2552;
constexpr int64_t kSampleCharDevice = 1814;
constexpr int64_t kSampleFifo = 1824;
constexpr int64_t kSampleEmptyFile = 2767;

// The next field of a line: leading blanks and tabs skipped; it ends at a blank, a tab, a
// newline, the end of the line, or after `max` characters (the rest starts the next field).
std::string NextField(const char*& p, size_t max)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && static_cast<size_t>(p - start) < max)
        ++p;
    return std::string(start, p);
}

int64_t Number(const std::string& field)
{
    return strtoll(field.c_str(), nullptr, 10);
}

struct Sample {
    int64_t size = 0; // the size that the check compares with the line's size field
    int64_t sum = 0;
};

// Takes the sample of a file whose status is `st`: returns 0 and fills `out`, or a code.
int TakeSample(const std::string& path, const struct stat& st, int64_t key, Sample& out)
{
    if (S_ISBLK(st.st_mode)) return out = {0, kSampleBlockDevice}, 0;
    if (S_ISCHR(st.st_mode)) return out = {0, kSampleCharDevice}, 0;
    if (S_ISFIFO(st.st_mode)) return out = {0, kSampleFifo}, 0;
    const int64_t size = st.st_size;
    if (size == 0) return out = {0, kSampleEmptyFile}, 0;

    int64_t offset;
    if (key >= 0) {
        offset = key - size;
        if (offset < 0) return kCksumKeyTooSmall;
    } else {
        offset = random() % size;
    }
    if (S_ISLNK(st.st_mode)) return out = {size, offset}, 0;

    // A sample must lie within the file: one that starts in the last three bytes moves back.
    if (offset + 3 >= size) {
        if (offset > 3)
            offset -= 4;
        else if (size > 3)
            offset = size - 4;
        else
            offset = 0;
    }
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return kCksumOpenFailed;
    if (lseek(fd.get(), offset, SEEK_SET) == static_cast<off_t>(-1)) return kCksumSeekFailed;
    unsigned char bytes[4] = {0, 0, 0, 0};
    const ssize_t want = size < 4 ? static_cast<ssize_t>(size) : 4;
    if (read(fd.get(), bytes, want) != want) return kCksumShortSample;
    out = {size, int64_t{bytes[0]} + bytes[1] + bytes[2] + bytes[3]};
    return 0;
}

// Runs the tool (or the fixed output of a file without data) into the scratch file.
int RunTool(const char* tool, const std::string& path, const struct stat& st,
            const std::string& scratch)
{
    std::string command;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        command = "/bin/echo \"0 0\" > " + ShellQuote(scratch);
    else if (S_ISLNK(st.st_mode))
        command = "/bin/echo \"0 " + std::to_string(st.st_size) + "\" > " + ShellQuote(scratch);
    else
        command = ShellQuote(tool) + " -o 3 " + ShellQuote(path) + " > " + ShellQuote(scratch);
    return RunShell(command).succeeded() ? 0 : kCksumToolFailed;
}

// The first two words of the tool's output must be the line's CRC and size, as text.
int CompareToolOutput(const std::string& scratch, const std::string& crc, const std::string& size)
{
    UniqueFile fp(fopen(scratch.c_str(), "re"));
    if (!fp) return kCksumOpenFailed;
    char line[kLineSize];
    if (!fgets(line, sizeof line, fp.get())) return kCksumMismatch;
    const char* p = line;
    std::string toolCrc = NextField(p, kNumberField);
    std::string toolSize = NextField(p, kNumberField);
    if (toolCrc.empty() || toolCrc != crc || toolSize != size) return kCksumMismatch;
    return 0;
}

struct RunningSums {
    int64_t size = 0;
    int64_t key = 0;
    int64_t sample = 0;
    int dataLines = 0;
};

// A summary line: "#", optional blanks, "Velmcksum" and the three sums of the lines before.
bool SummaryMatches(const char* line, const RunningSums& sums)
{
    const char* p = line + 1;
    if (NextField(p, kNumberField) != kSummaryWord) return false;
    std::string size = NextField(p, kNumberField);
    std::string key = NextField(p, kNumberField);
    std::string sample = NextField(p, kNumberField);
    if (size.empty() || key.empty() || sample.empty()) return false;
    return Number(size) == sums.size && Number(key) == sums.key && Number(sample) == sums.sample;
}

int CheckDataLine(const char* directory, const char* line, const char* tool,
                  const std::string& scratch, RunningSums& sums)
{
    const char* p = line;
    std::string crc = NextField(p, kNumberField);
    std::string size = NextField(p, kNumberField);
    std::string name = NextField(p, kPathField);
    std::string key = NextField(p, kNumberField);
    std::string sampleSum = NextField(p, kNumberField);
    if (crc.empty() || size.empty() || name.empty() || key.empty() || sampleSum.empty())
        return kCksumMismatch;

    std::string path = std::string(directory) + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return kCksumStatFailed;
    if (int rc = RunTool(tool, path, st, scratch)) return rc;
    Sample sample;
    if (int rc = TakeSample(path, st, Number(key), sample)) return rc;
    if (Number(sampleSum) != sample.sum || Number(size) != sample.size) return kCksumMismatch;
    if (int rc = CompareToolOutput(scratch, crc, size)) return rc;

    sums.size += Number(size);
    sums.key += Number(key);
    sums.sample += Number(sampleSum);
    ++sums.dataLines;
    return 0;
}

} // namespace

namespace bootmedia {

int ChecksumVerifyWith(const char* directory, const char* tool, const char* scratchPrefix)
{
    if (!directory || !*directory) return kCksumNoDirectory;
    std::string file = std::string(directory) + "/" + kChecksumFile;
    UniqueFile fp(fopen(file.c_str(), "re"));
    if (!fp) return kCksumOpenFailed;
    velm::base::ScratchFile scratch(std::string(scratchPrefix) + ".");
    if (!scratch.ok()) return kCksumOpenFailed;

    RunningSums sums;
    char line[kLineSize];
    while (fgets(line, sizeof line, fp.get())) {
        if (line[0] == '\n' || line[0] == '\0') return kCksumMismatch;
        if (line[0] == '#') {
            // The summary ends the file; lines after it are not read.
            if (!SummaryMatches(line, sums)) return kCksumMismatch;
            return sums.dataLines > 0 ? 0 : kCksumMismatch;
        }
        if (int rc = CheckDataLine(directory, line, tool, scratch.path(), sums)) return rc;
    }
    return sums.dataLines > 0 ? 0 : kCksumMismatch;
}

} // namespace bootmedia

int VELMBootChecksumVerify(const char* directory)
{
    return bootmedia::ChecksumVerifyWith(directory, "/usr/bin/cksum", "/tmp/cksum.tmp");
}
