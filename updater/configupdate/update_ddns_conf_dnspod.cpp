// update_ddns_conf_dnspod.cpp: the dynamic DNS provider entry "DNSPod.com" of
// "/etc/ddns.conf" becomes "DNSPod.cn" (same account, provider renamed). A file that has a
// "DNSPod.cn" section already is left alone, so the step changes nothing a second time.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/unique.h"

#include "steps_services.h"
#include "vlibc_section.h"

using namespace vlibc::internal;

int UpdateDDNSConfDNSPod()
{
    constexpr const char* kFile = "/etc/ddns.conf";
    UniqueHash cn(VLIBCSzHashAlloc(512));
    UniqueHash com(VLIBCSzHashAlloc(512));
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
        done = VLIBCFileAddSection(kFile, "DNSPod.cn", com.get(), "\t%s=%s\n") == 1;
    if (!done) {
        VLOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Failed\n");
        return 0;
    }
    VLIBCFileRemoveSection(kFile, "DNSPod.com");
    VLOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Success\n");
    return 0;
}
