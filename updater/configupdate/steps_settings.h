// steps_settings.h: the migration steps of system settings (keys of the system information
// file, the SMB server's protocol limit, the time and SNMP services, warning thresholds, NFS)
// and of stored credentials (event-notification, SMS and dynamic DNS passwords, the SMB
// password file). Each takes nothing and returns 0, or -1 after logging its failure; each
// leaves the configuration as it found it when run a second time.
#pragma once

#include "configupdate.h"

// Files the steps read and change, and their settings; in a namespace of their own, since
// other step headers name files of their own beside these in the step tables' unit.
namespace settings_steps {

inline constexpr const char* kInfoFile = "/etc/velminfo.conf";
inline constexpr const char* kInfoDefaultsFile = "/etc.defaults/velminfo.conf";
inline constexpr const char* kSmbDefaultsConf = "/usr/velm/etc.defaults/smb.conf";
inline constexpr const char* kSmbConf = "/usr/velm/etc/smb.conf";
inline constexpr const char* kDpkgStatusFile = "/var/lib/dpkg/status";
inline constexpr const char* kSnmpdConf = "/usr/velm/etc/snmpd.conf";
inline constexpr const char* kNfsConf = "/etc/nfs/velm_nfs_conf";
inline constexpr const char* kSmsConf = "/usr/velm/etc/velmsms.conf";
inline constexpr const char* kSmbPasswdFile = "/usr/velm/etc/private/smbpasswd";

// The read-only SNMP community that UpdateSnmpdConf grants to the appliance itself. A build
// setting (CMake cache variable UPDATER_SNMP_LOCAL_COMMUNITY), one word without blanks.
#ifndef UPDATER_SNMP_LOCAL_COMMUNITY
#define UPDATER_SNMP_LOCAL_COMMUNITY "pawk"
#endif
inline constexpr const char* kSnmpLocalCommunity = UPDATER_SNMP_LOCAL_COMMUNITY;

} // namespace settings_steps

// System settings.
int MigrateSetConfigureToNo(const StepEnv& env);
int MigrateNoop(const StepEnv& env);
int MigrateCheckInfoMaxLanPort(const StepEnv& env);
int MigrateRemoveSataDeepSleep(const StepEnv& env);
int MigrateRemoveSmbMaxProtocol(const StepEnv& env);
int MigrateTruncateDpkgStatus(const StepEnv& env);
int UpdateNtpToNtpd(const StepEnv& env);
int UpdateSnmpdConf(const StepEnv& env);
int UpdateNtpdToNtpClient(const StepEnv& env);
int UpdateWarningPercents(const StepEnv& env);
int UpdateNfsV4Enable(const StepEnv& env);

// Credentials.
int UpdateEventPassToCrypted(const StepEnv& env);
int UpdateSmbPasswdFile(const StepEnv& env);
int UpdateEventPassCrypt(const StepEnv& env);
int UpdateSmsPasswdCrypt(const StepEnv& env);
int UpdateSmsProviders(const StepEnv& env);
int UpdateDDNSPasswd(const StepEnv& env);
