// update_ddns_passwd.cpp: the passwords of the dynamic DNS accounts (`passwd` of each section
// of /etc/ddns.conf) move from clear text to the encrypted form. A password whose encrypted
// form does not fit the 172 characters its readers take stays as it is. The encrypted form
// cannot be told from a password, so its row runs once (the dispatcher keeps its completion
// record).
//
// For the same reason the conversion is all or nothing: every password of the file is
// converted in one atomic rewrite, and the record is written only after the step returned,
// under the row's journal. A failed write (a full /etc) leaves the file as it was and no
// record, so the next run converts the same plain passwords; a record never stands beside
// plain passwords (which readers would then decrypt), and no password is ever encrypted twice.
// The record is written also without accounts: accounts made later by this firmware are
// stored encrypted already and must not be converted a second time.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "steps_settings.h"
#include "velmsdk.h"
#include "vlibc.h"

using namespace settings_steps;
using namespace velm::base;

namespace {

constexpr size_t kPasswordMax = 172; // the readers' buffer, terminator excluded

// The entry line that holds the encrypted form of `line`'s password, or false when the line
// is no `passwd` entry or its password stays as it is (empty, too long, or its encrypted form
// does not fit).
bool EncryptedLine(std::string_view line, std::string* out)
{
    auto entry = kv::SplitEntry(line);
    if (!entry || entry->key != "passwd" || !entry->value) return false;
    std::string_view password = *entry->value;
    if (password.empty() || password.size() > kPasswordMax ||
        password.find('\0') != std::string_view::npos)
        return false;
    char plain[kPasswordMax + 1] = "";
    char encrypted[kPasswordMax + 1] = "";
    memcpy(plain, password.data(), password.size());
    bool ok = VLIBCryptSzEncrypt(plain, encrypted, sizeof(encrypted)) != nullptr;
    if (ok) *out = std::string("\tpasswd=") + encrypted + "\n";
    explicit_bzero(plain, sizeof(plain));
    explicit_bzero(encrypted, sizeof(encrypted));
    return ok;
}

// Converts every password of the file in one rewrite: 0 (also when nothing needed it) or -1.
int EncryptPasswords()
{
    struct stat st;
    if (lstat(VELM_DDNS_CONF, &st) != 0 && errno == ENOENT) return 0; // no accounts
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.readErrorCode = VLIBC_ERR_READ_FAILED;
    if (!rewrite.open(VELM_DDNS_CONF, options)) return -1;
    bool inside = false, changed = false;
    std::string converted;
    for (std::string_view line : rewrite.lines()) {
        // A section runs from its header to the next line that starts with "[".
        if (line.front() == '[') {
            inside = kv::IsSectionHeader(line);
        } else if (inside && EncryptedLine(line, &converted)) {
            changed = true;
            bool written = rewrite.write(converted);
            explicit_bzero(converted.data(), converted.size());
            if (!written) return -1;
            continue;
        }
        if (!rewrite.write(line)) return -1;
    }
    if (rewrite.readFailed()) return -1;
    if (!changed) {
        rewrite.discard(); // the file would come out the same
        return 0;
    }
    return rewrite.commit() ? 0 : -1;
}

} // namespace

int UpdateDDNSPasswd(const StepEnv&)
{
    if (EncryptPasswords() < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to encrypt the passwords of %s ", VELM_DDNS_CONF);
        return -1;
    }
    return 0;
}
