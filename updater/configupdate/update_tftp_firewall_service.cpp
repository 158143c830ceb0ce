// update_tftp_firewall_service.cpp: adds TFTP (port 69 over UDP) to the firewall's known
// services, as the section "TFTP" of "/usr/velm/etc/services.d/velm_tftpsys.sc". The
// services directory is created 0755: the firewall trusts what it finds there, so no one
// but root may add to it.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstring>
#include <sys/stat.h>

#include "steps_services.h"
#include "velmsdk.h"
#include "step_files.h"

int UpdateTftpFirewallService(const StepEnv&)
{
    constexpr const char* kDir = "/usr/velm/etc/services.d";
    constexpr const char* kFile = "velm_tftpsys.sc";
    struct stat st;
    if (stat(kDir, &st) != 0 && !step_files::MakeDirs(kDir, 0755))
        VLOG(LOG_ERR, "failed to mkdir %s", kDir);

    const VELM_FW_PORT port = {69, 0, VELM_FW_PROTO_UDP};
    VELM_FW_SERVICE service{};
    service.id = "TFTP";
    service.title = "TFTP";
    service.titleSection = "firewall";
    service.titleKey = "firewall_service_opt_tftp";
    service.desc = "TFTP";
    service.descSection = "firewall";
    service.descKey = "firewall_service_desc_tftp";
    service.portForward = 1;
    service.dstPorts = &port;
    service.dstPortCount = 1;
    if (VELMFirewallServiceSet(kDir, kFile, &service) != 0) {
        VLOG(LOG_ERR, "set section fail! (%s, %s)\n", kFile, strerror(errno));
        return -1;
    }
    return 0;
}
