// migrate_remove_smb_max_protocol.cpp: the SMB server negotiates its highest protocol itself;
// a "max protocol" left in [global] by older firmware would cap it.
// Removes that parameter from the defaults' and the live smb.conf, both always, and leaves
// every other byte of each file as it was: smb.conf is written by people and tools alike and
// holds what a parsed-and-rewritten section would lose (repeated "include" lines, a second
// [global] section, comments). A file without the parameter is not written.
//
// The parameter is found as the SMB server reads the file:
// - a line continues onto the next one when it ends in "\" (blanks after it do not count);
//   the continuation's leading blanks are dropped; a line whose first non-blank character
//   is "#" or ";" is a comment and never continues;
// - "[name]" opens a section; [global] is the section whose name, with blanks removed and
//   case ignored, is "global" or "globals"; lines before the first section are global too;
// - a parameter's name is compared with blanks removed and case ignored, so "Max Protocol",
//   "maxprotocol" and "max   protocol" all name it. "server max protocol" (of which the
//   server takes "max protocol" as a synonym) and "client max protocol" are other names and
//   stay: they are what a person set on purpose, not the old firmware's key.
// A removed parameter takes all the lines it spans, each with its line end.
#define VLOG_MODULE "updater_lib"
#include <fcntl.h>

#include <cerrno>

#include <string>
#include <string_view>
#include <vector>

#include "helpers/errors.h"
#include "helpers/fd_io.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"
#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;
using velm::base::FileRewrite;
using velm::base::UniqueFd;

namespace {

// The blanks of the server's parser (C isspace); "\n" never occurs inside a line here.
bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && Blank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && Blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A name as the server compares names: blanks removed, ASCII letters in lower case.
std::string Folded(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (Blank(c)) continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

struct Scan {
    std::vector<std::string_view> kept; // the file's bytes without the removed lines
    bool removed = false;
    bool hasGlobal = false; // a [global] section, or parameters before the first section
};

Scan ScanSmbConf(std::string_view text)
{
    Scan scan;
    bool global = true; // the server starts in its global section
    size_t keptFrom = 0;
    size_t pos = 0;
    // The physical line at `pos` without its "\n", and the position after it.
    auto lineAt = [&text](size_t at, size_t* next) {
        const size_t end = text.find('\n', at);
        *next = end == std::string_view::npos ? text.size() : end + 1;
        return text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
    };
    while (pos < text.size()) {
        const size_t start = pos;
        size_t next = 0;
        std::string_view line = TrimLeft(lineAt(pos, &next));
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            pos = next;
            continue;
        }
        std::string logical;
        for (;;) {
            std::string_view piece = TrimRight(TrimLeft(line));
            pos = next;
            if (piece.empty() || piece.back() != '\\' || pos >= text.size()) {
                logical.append(piece);
                break;
            }
            piece.remove_suffix(1);
            logical.append(piece);
            line = lineAt(pos, &next);
        }
        // The server holds the line as a C string: a NUL byte ends it.
        std::string_view content(logical.c_str());
        if (!content.empty() && content.front() == '[') {
            const size_t close = content.find(']');
            const std::string name = close == std::string_view::npos
                                         ? std::string()
                                         : Folded(content.substr(1, close - 1));
            global = name == "global" || name == "globals";
            scan.hasGlobal = scan.hasGlobal || global;
            continue;
        }
        const size_t equals = content.find('=');
        if (equals == std::string_view::npos || !global) continue;
        scan.hasGlobal = true;
        if (Folded(content.substr(0, equals)) != "maxprotocol") continue;
        scan.kept.push_back(text.substr(keptFrom, start - keptFrom));
        keptFrom = pos;
        scan.removed = true;
    }
    scan.kept.push_back(text.substr(keptFrom));
    return scan;
}

int RemoveMaxProtocol(const char* file)
{
    constexpr const char* kSection = "global";
    std::string text;
    UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd || !velm::base::ReadAll(fd.get(), &text)) {
        const int err = errno;
        VERR(fd ? VLIBC_ERR_READ_FAILED : VLIBC_ERR_OPEN_FAILED);
        errno = err;
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileGetSection(%s, %s) fail (%m)", file, kSection);
        return -1;
    }
    fd.reset();
    const Scan first = ScanSmbConf(text);
    if (!first.removed && !first.hasGlobal) {
        VERR(VLIBC_ERR_NOT_FOUND);
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileGetSection(%s, %s) fail (%m)", file, kSection);
        return -1;
    }
    if (!first.removed) return 0;

    // The edit is made on the bytes the rename replaces, read again through the rewrite.
    FileRewrite rewrite;
    text.clear();
    bool ok = rewrite.open(file);
    if (ok) {
        for (std::string_view line : rewrite.lines())
            text.append(line);
        ok = !rewrite.readFailed();
    }
    if (ok) {
        const Scan scan = ScanSmbConf(text);
        if (!scan.removed) return 0; // changed meanwhile: nothing left to remove
        for (std::string_view bytes : scan.kept)
            ok = ok && rewrite.write(bytes);
        ok = ok && rewrite.commit();
    }
    if (!ok) {
        VLOG_ERRSTATE(LOG_ERR, "VLIBCFileSetSection(%s, %s) fail", file, kSection);
        return -1;
    }
    return 0;
}

} // namespace

int MigrateRemoveSmbMaxProtocol(const StepEnv&)
{
    const int defaults = RemoveMaxProtocol(kSmbDefaultsConf);
    const int live = RemoveMaxProtocol(kSmbConf);
    return defaults < 0 || live < 0 ? -1 : 0;
}
