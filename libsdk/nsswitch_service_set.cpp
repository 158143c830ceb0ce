// nsswitch_service_set.cpp: adds a service to, or removes it from, the line of one database
// in the name-service switch. Only the edited line changes; the rest of the file, spacing
// included, stays byte for byte. The C library reads the services after the colon up to a
// "#", so the edit works within that part.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "file_replace.h"
#include "helpers/errors.h"
#include "helpers/fd_io.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"
#include "velm_nsswitch.h"

using velm::base::FileRewrite;

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// Position of the next whole-word `service` in line[from, end), or npos.
size_t FindService(const std::string& line, const std::string& service, size_t from, size_t end)
{
    for (size_t pos = line.find(service, from); pos != std::string::npos && pos < end;
         pos = line.find(service, pos + 1)) {
        const size_t after = pos + service.size();
        const bool startOk = pos == from || Blank(line[pos - 1]) || line[pos - 1] == ':';
        const bool endOk = after >= end || Blank(line[after]);
        if (startOk && endOk && after <= end) return pos;
    }
    return std::string::npos;
}

// Applies the edit to one line (without its newline). True when it changed.
bool EditLine(std::string& line, size_t colon, const std::string& service, int op)
{
    const size_t hash = line.find('#', colon);
    size_t end = hash == std::string::npos ? line.size() : hash;
    if (op == VELM_NSSWITCH_ADD) {
        if (FindService(line, service, colon + 1, end) != std::string::npos) return false;
        while (end > colon + 1 && Blank(line[end - 1]))
            --end;
        line.insert(end, " " + service);
        return true;
    }
    bool changed = false;
    for (size_t pos; (pos = FindService(line, service, colon + 1, end)) != std::string::npos;) {
        const size_t from = Blank(line[pos - 1]) ? pos - 1 : pos;
        line.erase(from, pos + service.size() - from);
        end -= pos + service.size() - from;
        changed = true;
    }
    return changed;
}

bool RestoreFromDefaults()
{
    // Plain reads, not a file stream: streams would bring the C++ locale machinery into
    // every program that links the device library, and its start-up with it.
    velm::base::UniqueFd in(::open(VELM_NSSWITCH_DEFAULT, O_RDONLY | O_CLOEXEC));
    if (!in) return VERR(VLIBC_ERR_NO_SUCH_FILE), false;
    std::string content;
    if (!velm::base::ReadAll(in.get(), &content)) return VERR(VLIBC_ERR_READ_FAILED), false;
    return velmsdk::ReplaceFile(VELM_NSSWITCH_CONF, content);
}

} // namespace

extern "C" int VELMNsswitchServiceSet(const char* database, const char* service, int op)
{
    if (!velmsdk::PlainWord(database, 63, "_-") || !velmsdk::PlainWord(service, 63, "_-.") ||
        (op != VELM_NSSWITCH_ADD && op != VELM_NSSWITCH_REMOVE))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    struct stat st;
    if (lstat(VELM_NSSWITCH_CONF, &st) != 0 && errno == ENOENT && !RestoreFromDefaults()) return -1;

    FileRewrite rewrite;
    if (!rewrite.open(VELM_NSSWITCH_CONF)) return -1;
    const std::string prefix = std::string(database) + ":";
    bool done = false, changed = false;
    for (std::string_view view : rewrite.lines()) {
        if (!done && view.substr(0, prefix.size()) == prefix) {
            done = true;
            const bool newline = !view.empty() && view.back() == '\n';
            std::string line(view.substr(0, view.size() - (newline ? 1 : 0)));
            changed = EditLine(line, prefix.size() - 1, service, op);
            if (newline) line += "\n";
            if (!rewrite.write(line)) return -1;
            continue;
        }
        if (!rewrite.write(view)) return -1;
    }
    if (rewrite.readFailed()) return -1;
    if (!changed) return 0; // the temporary file is discarded
    return rewrite.commit() ? 1 : -1;
}
