// update_ddns_conf_dnspod.cpp: the dynamic DNS provider entry "DNSPod.com" of
// "/etc/ddns.conf" becomes "DNSPod.cn" (same account, provider renamed). A file that has a
// "DNSPod.cn" section already is left alone, so the step changes nothing a second time.
// The new section is appended and the old one removed in one atomic rewrite: a reader, or a
// run cut short, sees either the old file or the whole new one, never a section cut off nor
// both sections (which the next run would take as done).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include "steps_services.h"
#include "vlibc_section.h"
#include "step_keys.h"

using namespace velm::base;

namespace {

constexpr const char* kFile = "/etc/ddns.conf";

// The file without section "DNSPod.com" (its comment lines stay, as a section removal keeps
// them), then `cn` as section "DNSPod.cn" at its end on a line of its own.
bool RenameSection(PSZHASH cn)
{
    FileRewrite rewrite;
    if (!rewrite.open(kFile)) return false;
    bool inside = false, lineEnded = true;
    for (std::string_view line : rewrite.lines()) {
        if (kv::IsSectionHeader(line)) {
            inside = kv::IsHeaderOf(kv::Chomp(line), "DNSPod.com");
            if (inside) continue;
        } else if (inside && !kv::IsComment(line)) {
            continue;
        }
        if (!rewrite.write(line)) return false;
        lineEnded = line.ends_with('\n');
    }
    if (rewrite.readFailed()) return false;
    if (!lineEnded && !rewrite.write("\n")) return false;
    if (VLIBCSzHashToFile(rewrite.stream(), "DNSPod.cn", cn, kBareSectionLine) != 0) return false;
    return rewrite.commit();
}

} // namespace

int UpdateDDNSConfDNSPod(const StepEnv&)
{
    vlibc::UniqueHash cn(VLIBCSzHashAlloc(512));
    vlibc::UniqueHash com(VLIBCSzHashAlloc(512));
    if (!cn || !com) {
        VLOG(LOG_ERR, "Out of memory");
        return 0;
    }
    if (VLIBCFileGetSection(kFile, "DNSPod.cn", HandleRef(cn)) != 0) return 0;
    if (VLIBCFileGetSection(kFile, "DNSPod.com", HandleRef(com)) <= 0) return 0;

    bool done = false;
    if (VLIBCSzHashSetValue(HandleRef(com), "provider", "DNSPod.cn") < 0)
        syslog(LOG_ERR, "[%s (%s:%d)] Failed to set hash for name %s\n", __func__, __FILE_NAME__,
               __LINE__, "provider");
    else
        done = RenameSection(com.get());
    if (!done) {
        VLOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Failed\n");
        return 0;
    }
    VLOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Success\n");
    return 0;
}
