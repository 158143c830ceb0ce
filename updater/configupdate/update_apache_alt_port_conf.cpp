// update_apache_alt_port_conf.cpp: the web server's alternate-port sites inherit the rewrite
// rules of the main server: in every site file whose name contains ".alt_port", each
// "RewriteEngine on" line gets a "RewriteOptions Inherit" line after it. busybox runs the
// edit (find with sed -i, no shell). A line already followed by "RewriteOptions Inherit"
// gets no second one, so the edit can run again without growing the files. sed -i replaces
// every file it edits even when nothing changes, so the files are read first and sed runs
// only when one of them lacks an option line: a start-up after the edit writes nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/command.h"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"

#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string_view>
#include <sys/stat.h>

#include "steps_services.h"

namespace {
// Holds a matching line together with the next one ($!N); inserts the option line unless
// that next line is already it; prints and drops the first line (P;D) so the next one is
// examined in turn.
constexpr const char* kSedScript = "/RewriteEngine on/{$!N;/\\nRewriteOptions Inherit/!s/"
                                   "RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/;"
                                   "P;D;}";
constexpr std::string_view kEngine = "RewriteEngine on";
constexpr std::string_view kInherit = "RewriteOptions Inherit";

bool editNeeded = false;

// True when the file has a "RewriteEngine on" line that sed would give an option line: one
// not followed by a line that starts with "RewriteOptions Inherit" (the last line included).
// A file that cannot be read counts as needing the edit, and sed reports it.
bool NeedsOptionLine(const char* path)
{
    velm::base::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return true;
    velm::base::LineReader reader(fd.get());
    bool pending = false; // the previous line holds "RewriteEngine on"
    for (std::string_view line : velm::base::LineReader::Lines(reader)) {
        if (pending && !line.starts_with(kInherit)) return true;
        pending = line.find(kEngine) != std::string_view::npos;
    }
    return pending || reader.failed();
}

int Visit(const char* path, const struct stat* st, int type, struct FTW* at)
{
    if (type == FTW_F && S_ISREG(st->st_mode) && strstr(path + at->base, ".alt_port") &&
        NeedsOptionLine(path))
        editNeeded = true;
    return editNeeded ? 1 : 0;
}

} // namespace

int UpdateApacheAltPortConf(const StepEnv&)
{
    constexpr const char* kAvailable = "/usr/velm/etc/sites-available";
    constexpr const char* kEnabled = "/usr/velm/etc/sites-enabled";
    struct stat st;
    if (stat(kAvailable, &st) != 0 && stat(kEnabled, &st) != 0) return 0;
    editNeeded = false;
    for (const char* dir : {kAvailable, kEnabled})
        if (!editNeeded) nftw(dir, Visit, 16, FTW_PHYS);
    if (!editNeeded) return 0;

    const velm::base::CommandOutcome outcome =
        velm::base::RunCommand({"/bin/busybox", "find", kAvailable, kEnabled, "-type", "f", "-name",
                                "*.alt_port*", "-exec", "sed", "-i", kSedScript, "{}", ";"},
                               {.quiet = true});
    if (!outcome.succeeded()) VLOG(LOG_ERR, "Fail to UpdateApacheAltPortConf");
    return 0;
}
