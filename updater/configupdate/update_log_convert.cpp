// update_log_convert.cpp: UpdateLogConvert and ConvertLogRecord. Old firmware kept its system
// logs in ring files ("/var/log/<name>.log"); the new firmware reads text logs
// ("/var/log/velmlog/<name>.log"), one line per record:
//   level word \t local time "%Y/%m/%d %H:%M:%S" \t user: \t event text with its parameters
// Ring file: 8 bytes not read, S (u32 LE, offset of the oldest record), E (u32 LE, offset
// just past the newest), records from offset 16. A record is a u16 LE total length L
// followed by L - 2 bytes of body (see ConvertLogRecord); a length of 0 ends a run.
// The text log is written through a temporary file beside it and the ring file is deleted
// only once the text log is complete, so a failure never loses the old log. A text log that
// exists already (an earlier conversion) is kept and the new records appended to it. Control
// characters of the user field and the parameters become spaces: a line feed there would
// forge a log line.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "steps_tasks.h"
#include "velmsdk.h"
#include "step_files.h"

namespace {

using namespace velm::base;

constexpr const char* kTextLogDir = "/var/log/velmlog";
constexpr const char* kLogNames[] = {"velmsys",  "velmconn",   "velmbackup",
                                     "velmcopy", "velmnetbkp", "velmsur"};
constexpr uint32_t kFirstRecord = 16;
constexpr size_t kFixedBody = 22;

uint16_t U16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string Printable(const unsigned char* p, size_t n)
{
    std::string out(reinterpret_cast<const char*>(p), n);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

const char* LevelWord(uint16_t level)
{
    if (level == 3) return "err";
    if (level == 2) return "warning";
    return "info";
}

bool ReadAll(int fd, std::vector<unsigned char>* data)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    data->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data->size()) {
        ssize_t n = pread(fd, data->data() + done, data->size() - done, done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    data->resize(done);
    return true;
}

// Walks the records from `pos`. With `end` set, only records starting below it are taken.
// Returns false when a length of 1 ends the whole conversion.
bool WalkRecords(FILE* out, const std::vector<unsigned char>& data, uint32_t pos, uint32_t end,
                 bool bounded)
{
    while (!bounded || pos < end) {
        if (static_cast<size_t>(pos) + 2 > data.size()) return true;
        uint16_t length = U16(&data[pos]);
        if (length == 0) return true;
        if (length == 1) return bounded; // in the wrapped part a length of 1 ends the file
        if (static_cast<size_t>(pos) + length > data.size()) return true;
        ConvertLogRecord(out, &data[pos + 2], length - 2u);
        pos += length;
    }
    return true;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

// How many of the first lines of `added` the text log ends with already: the longest prefix
// of `added` that is a suffix of `old` (a prefix-function search over lines).
size_t Overlap(const std::vector<std::string_view>& old, const std::vector<std::string_view>& added)
{
    if (added.empty()) return 0;
    std::vector<size_t> fallback(added.size(), 0);
    for (size_t i = 1, k = 0; i < added.size(); ++i) {
        while (k > 0 && added[i] != added[k])
            k = fallback[k - 1];
        if (added[i] == added[k]) ++k;
        fallback[i] = k;
    }
    size_t matched = 0;
    for (std::string_view line : old) {
        if (matched == added.size()) matched = fallback[matched - 1];
        while (matched > 0 && line != added[matched])
            matched = fallback[matched - 1];
        if (line == added[matched]) ++matched;
    }
    return matched;
}

// Appends the converted records to the text log through the atomic rewrite. The text log
// may hold an earlier conversion already: the old system can write its ring file again
// between the end of the update and the next start-up, and that ring holds new records
// after (some of) the ones converted before. Records the log already ends with are not
// written twice. A log that would not change is not rewritten.
bool AppendToTextLog(const std::string& out, std::string_view converted)
{
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = 0600;
    if (!rewrite.open(out.c_str(), options)) {
        VLOG(LOG_ERR, "output log file open failed [%d]", errno);
        return false;
    }
    std::string old;
    for (std::string_view line : rewrite.lines())
        old.append(line);
    if (rewrite.readFailed()) {
        VLOG_ERRSTATE(LOG_ERR, "output log file read failed [%d] ", rewrite.reader().error());
        return false;
    }
    const std::vector<std::string_view> added = SplitLines(converted);
    const size_t known = Overlap(SplitLines(old), added);
    if (rewrite.existed() && known == added.size()) {
        rewrite.discard();
        return true;
    }
    bool ok = rewrite.write(old);
    if (ok && !old.empty() && old.back() != '\n') ok = rewrite.write("\n");
    for (size_t i = known; ok && i < added.size(); ++i)
        ok = rewrite.write(added[i]);
    if (!ok || !rewrite.commit()) {
        VLOG_ERRSTATE(LOG_ERR, "output log file write failed [%d] ", errno);
        return false;
    }
    return true;
}

// Converts one ring file into its text log. The ring file is removed only after the text
// log was committed.
void ConvertOne(const char* name)
{
    std::string in = std::string("/var/log/") + name + ".log";
    std::string out = std::string(kTextLogDir) + "/" + name + ".log";
    struct stat st;
    if (lstat(in.c_str(), &st) != 0) return;
    VLOG(LOG_ERR, "Log Convert %s to %s", in.c_str(), out.c_str());

    UniqueFd inFd(::open(in.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!inFd) {
        VLOG(LOG_ERR, "input log file open failed [%d]", errno);
        return;
    }
    std::vector<unsigned char> data;
    if (!ReadAll(inFd.get(), &data)) {
        VLOG(LOG_ERR, "input log file open failed [%d]", errno);
        return;
    }
    if (data.size() < kFirstRecord) {
        VLOG(LOG_ERR, "%s: no ring header, left in place", in.c_str());
        return;
    }
    uint32_t start = U32(&data[8]);
    uint32_t end = U32(&data[12]);
    if (start < kFirstRecord || end < kFirstRecord || start > data.size() || end > data.size()) {
        VLOG(LOG_ERR, "%s: ring offsets %u, %u outside the file, left in place", in.c_str(), start,
             end);
        return;
    }

    // The records as text, before the text log is touched.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    if (!stream) {
        VLOG(LOG_ERR, "output log file open failed [%d]", errno);
        return;
    }
    if (start <= end) {
        WalkRecords(stream, data, start, end, true);
    } else if (WalkRecords(stream, data, start, 0, false) && end != kFirstRecord) {
        WalkRecords(stream, data, kFirstRecord, end, true);
    }
    const bool converted = fflush(stream) == 0 && !ferror(stream);
    fclose(stream);
    UniqueMalloc<char> owned(buffer);
    if (!converted) {
        VLOG(LOG_ERR, "output log file write failed [%d]", ENOMEM);
        return;
    }
    if (!AppendToTextLog(out, std::string_view(buffer, size))) return;
    if (!step_files::RemoveFile(in)) VLOG(LOG_ERR, "failed to remove %s (%m)", in.c_str());
}

} // namespace

void ConvertLogRecord(FILE* out, const unsigned char* body, size_t length)
{
    if (!out || !body || length < kFixedBody) return;
    uint16_t level = U16(body);
    time_t when = static_cast<time_t>(U32(body + 2));
    size_t lengths[6] = {U16(body + 6),  U16(body + 8),  U16(body + 14),
                         U16(body + 16), U16(body + 18), U16(body + 20)};
    unsigned long id = U32(body + 10);
    std::string fields[6];
    size_t pos = kFixedBody;
    for (int i = 0; i < 6; ++i) {
        if (lengths[i] > length - pos) return;
        fields[i] = Printable(body + pos, lengths[i]);
        pos += lengths[i];
    }
    const char* params[4] = {fields[2].c_str(), fields[3].c_str(), fields[4].c_str(),
                             fields[5].c_str()};
    char* text = nullptr;
    if (VELMEventTextGet("enu", id, params, &text) <= 0) return;
    UniqueMalloc<char> owned(text);
    struct tm tm {};
    char stamp[64] = "";
    if (!localtime_r(&when, &tm) || strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm) == 0)
        return;
    // The catalogue's own text may not hold a line break either.
    for (char* p = text; *p; ++p)
        if (*p == '\n' || *p == '\r') *p = ' ';
    fprintf(out, "%s\t%s\t%s:\t%s\n", LevelWord(level), stamp, fields[1].c_str(), text);
}

int UpdateLogConvert(const StepEnv&)
{
    if (!step_files::MakeDirs(kTextLogDir, 0700)) {
        VLOG(LOG_ERR, "failed to create %s (%m)", kTextLogDir);
        return -1;
    }
    for (const char* name : kLogNames)
        ConvertOne(name);
    return 0;
}
