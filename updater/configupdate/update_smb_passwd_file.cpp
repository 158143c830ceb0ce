// update_smb_passwd_file.cpp: system accounts (user id below 1024) may no longer log in over
// SMB; their entries leave the SMB password file. The file is rewritten through the atomic
// rewrite (flush, fsync, the original's owner and mode, rename), so a cut leaves the old file
// or the new one. A second run finds no such entry and writes the same content.
// Lines are "name:uid:...". Kept: blank lines, comments ("#"), and every line whose second
// field is not a decimal number followed by ":" or is 1024 or more.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "helpers/file_rewrite.h"
#include "steps_settings.h"

using namespace settings_steps;

using velm::base::FileRewrite;

namespace {

// True when `line` is the entry of a system account.
bool IsSystemAccount(std::string_view line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    const char first = line[start];
    if (first == '#' || first == '\r' || first == '\n') return false;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string rest(line.substr(colon + 1));
    char* end = nullptr;
    errno = 0;
    const long long uid = strtoll(rest.c_str(), &end, 10);
    return end != rest.c_str() && *end == ':' && uid < 1024;
}

// The account name of an entry, for log lines: the rest of the line holds password hashes.
std::string_view AccountOf(std::string_view line)
{
    return line.substr(0, std::min(line.find(':'), line.find('\n')));
}

} // namespace

int UpdateSmbPasswdFile(const StepEnv&)
{
    if (access(kSmbPasswdFile, R_OK) != 0) return -1;
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.quietOpenFailure = true;
    if (!rewrite.open(kSmbPasswdFile, options)) {
        VLOG(LOG_ERR, "mkstemp tmpfile failed, %m");
        return -1;
    }
    bool writeFailed = false;
    for (std::string_view line : rewrite.lines()) {
        if (IsSystemAccount(line)) continue;
        if (!rewrite.write(line)) {
            const std::string_view account = AccountOf(line);
            VLOG(LOG_ERR, "fputs failed (%m) %.*s", static_cast<int>(account.size()),
                 account.data());
            writeFailed = true;
        }
    }
    if (rewrite.readFailed()) {
        errno = rewrite.reader().error();
        VLOG(LOG_ERR, "read smbpasswd failed (%m) %d", errno);
        return -1;
    }
    if (writeFailed || !rewrite.commit()) {
        VLOG(LOG_ERR, "write [%s] failed (%m) %d", rewrite.tempPath().c_str(), errno);
        return -1;
    }
    return 0;
}
