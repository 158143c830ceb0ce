// step_tables.cpp: the two constant step tables of the configuration upgrade, and the write
// set of every row: the paths its step may change (files it replaces, creates or removes,
// databases it writes in place, directories it creates, removes or changes the entries of).
// The dispatcher keeps the old state of exactly these paths in the row's journal before the
// step's first change (step_journal.h); a test runs each row alone on an old configuration
// and checks that it changes nothing else.
//
// Rows run in the order they stand (not strictly ascending by build): several steps rely on
// an earlier row having run first in the same invocation. Each table ends with its
// terminator row.
#include "configupdate.h"
#include "step_record.h"
#include "steps_network.h"
#include "steps_services.h"
#include "steps_settings.h"
#include "steps_tasks.h"

namespace {

using K = StepWriteKind;

constexpr int32_t kNet = kEventBeforeNetworkStart;
constexpr int32_t kSpace = kEventBeforeSpaceAssemble;
constexpr int32_t kService = kEventBeforeServiceStart;

// Files that several steps write.
#define INFO                                                                                       \
    {                                                                                              \
        "/etc/velminfo.conf"                                                                       \
    }
#define CRONTAB                                                                                    \
    {                                                                                              \
        "/etc/crontab"                                                                             \
    }
// The task store: the persistent file, its working copy, and the crontab it is run from.
#define TASKS {"/usr/velm/etc/scheduled_tasks"}, {"/tmp/scheduled_tasks"}, CRONTAB
#define SMB_CONF                                                                                   \
    {                                                                                              \
        "/usr/velm/etc/smb.conf"                                                                   \
    }
#define DDNS                                                                                       \
    {                                                                                              \
        "/etc/ddns.conf"                                                                           \
    }
#define SMS                                                                                        \
    {                                                                                              \
        "/usr/velm/etc/velmsms.conf"                                                               \
    }

constexpr StepWrite kInfo[] = {INFO};
constexpr StepWrite kDomainConf[] = {INFO, SMB_CONF};
constexpr StepWrite kWireless[] = {
    {"/etc/sysconfig/network-scripts/ifcfg-wlan0"},
    {"/etc/sysconfig/network-scripts/ifcfg-lbr0"},
    {"/etc/sysconfig/network-scripts/ifcfg-br0"},
    {"/etc/sysconfig/network-scripts/ifcfg-eth0"},
    {"/usr/velm/etc/pci-wireless.info"},
    {"/etc/dhcpd/dhcpd-lbr0-lbr0.info"},
    {"/etc/dhcpd/dhcpd-lbr0-lbr0.conf"},
    {"/etc/hostapd/hostapd-wlan0.info"},
    {"/etc/hostapd/hostapd-wlan0.conf"},
};
constexpr StepWrite kSmbProtocol[] = {{"/usr/velm/etc.defaults/smb.conf"}, SMB_CONF};
constexpr StepWrite kRegisterNic[] = {{"/usr/velm/etc/smbinfo.conf"}};
constexpr StepWrite kDpkgStatus[] = {{"/var/lib/dpkg/status"}};
constexpr StepWrite kManUtil[] = {{"/usr/velm/etc/manutil.conf"}};
constexpr StepWrite kOldPhp[] = {{"/usr/velm/etc/php.ini"}};
constexpr StepWrite kCrontab[] = {CRONTAB};
constexpr StepWrite kZone[] = {{"/etc/localtime"}, {"/etc/TZ"}};
constexpr StepWrite kSslInterCert[] = {{"/usr/velm/apache/conf/server-ca.crt"},
                                       {"/usr/velm/etc/ssl", K::Tree}};
constexpr StepWrite kBkpConf[] = {
    {"/etc/velmlocalbkp.conf"}, {"/etc/velmnetbkp.conf"}, {"/etc/velmnetbkps3.conf"}};
constexpr StepWrite kApacheSites[] = {{"/usr/velm/etc/sites-available", K::Tree},
                                      {"/usr/velm/etc/sites-enabled", K::Tree}};
constexpr StepWrite kSmbPasswd[] = {{"/usr/velm/etc/private/smbpasswd"}};
constexpr StepWrite kRcScripts[] = {{"/usr/local/etc/rc.d", K::Tree}};
constexpr StepWrite kSms[] = {SMS};
constexpr StepWrite kSnmpd[] = {{"/usr/velm/etc/snmpd.conf"}};
constexpr StepWrite kRecycleBin[] = {INFO, {"/usr/velm/etc/share.db", K::Data}, SMB_CONF};
constexpr StepWrite kMailConf[] = {{"/usr/velm/etc/packages", K::Tree}};
constexpr StepWrite kDomainDns[] = {INFO, {"/etc/resolv.conf"}, {"/etc/resolv.conf.static"}};
constexpr StepWrite kDdns[] = {DDNS};
constexpr StepWrite kNtpConf[] = {CRONTAB, {"/etc/ntp.conf"}, {"/etc/ntp.conf.pool"}};
constexpr StepWrite kSmartTests[] = {TASKS, {"/usr/velm/etc/smarttasks.info"}};
constexpr StepWrite kGuestNet[] = {{"/etc/sysconfig/network-scripts/ifcfg-gbr"},
                                   {"/etc/dhcpd", K::Tree}};
constexpr StepWrite kNsswitch[] = {{"/etc/nsswitch.conf"}};
constexpr StepWrite kTftp[] = {{"/usr/velm/etc/services.d", K::Tree}};
constexpr StepWrite kBkpSchedule[] = {TASKS,
                                      {"/etc/velmlocalbkp.conf"},
                                      {"/etc/velmnetbkp.conf"},
                                      {"/etc/velmnetbkps3.conf"},
                                      {"/usr/velm/etc/lunbkp/lunbkptask.conf"}};
constexpr StepWrite kTasks[] = {TASKS};
constexpr StepWrite kLogs[] = {
    {"/var/log/velmsys.log"},      {"/var/log/velmconn.log"},   {"/var/log/velmbackup.log"},
    {"/var/log/velmcopy.log"},     {"/var/log/velmnetbkp.log"}, {"/var/log/velmsur.log"},
    {"/var/log/velmlog", K::Tree},
};
constexpr StepWrite kHostname[] = {{"/etc/hostname"}};
// The markers are made atomically (created exclusively, with their mode) and only ever
// created: a cut leaves some of them, which the run again keeps as they are. Not kept.
constexpr StepWrite kFolderMarkers[] = {{"/volume*/.MetaUpdate", K::Created}};
constexpr StepWrite kIpsec[] = {{"/usr/local/sbin/ipsec"},
                                {"/usr/sbin/ipsec"},
                                {"/usr/local/lib/ipsec", K::Tree},
                                {"/usr/local/libexec/ipsec", K::Tree},
                                {"/usr/velm/ipsec", K::Tree}};
constexpr StepWrite kOpenvpn[] = {{"/usr/velm/etc/velmvpnclient/openvpn", K::Tree}};
constexpr StepWrite kNfs[] = {{"/etc/nfs/velm_nfs_conf"}};
constexpr StepWrite kLunBkp[] = {{"/usr/velm/etc/lunbkp/lunbkptask.conf"}};
constexpr StepWrite kProfile[] = {
    {"/etc/ld.so.preload"}, {"/etc/profile"}, {"/var/services/homes/admin/.profile"}};

#undef INFO
#undef CRONTAB
#undef TASKS
#undef SMB_CONF
#undef DDNS
#undef SMS

} // namespace

// One row a line: name, build, step, event, write set, and whether it runs once.
// clang-format off
// Housekeeping of every invocation: build-0 rows only.
const ConfigUpdateStep kSystemStepTable[] = {
    {"MigrateSetConfigureToNo",     0, MigrateSetConfigureToNo,     kSpace,   kInfo},
    {"MigrateNoop",                 0, MigrateNoop,                 kService, {}},
    {"MigrateCheckInfoMaxLanPort",  0, MigrateCheckInfoMaxLanPort,  kNet,     kInfo},
    {"MigrateCheckDomainConf",      0, MigrateCheckDomainConf,      kSpace,   kDomainConf},
    {"MigrateRemoveWirelessConf",   0, MigrateRemoveWirelessConf,   kNet,     kWireless},
    {"MigrateRemoveSataDeepSleep",  0, MigrateRemoveSataDeepSleep,  kService, kInfo},
    {"MigrateRemoveSmbMaxProtocol", 0, MigrateRemoveSmbMaxProtocol, kService, kSmbProtocol},
    {"MigrateCheckRegisterNic",     0, MigrateCheckRegisterNic,     kService, kRegisterNic},
    {"MigrateTruncateDpkgStatus",   0, MigrateTruncateDpkgStatus,   kNet,     kDpkgStatus},
    CONFIG_UPDATE_STEP_END,
};

// Four build-0 rows, then rows with builds: a row runs for every system whose
// pre-upgrade build is at or below its own.
const ConfigUpdateStep kVersionedStepTable[] = {
    {"UpdateUnlinkManUtil",         0,    UpdateUnlinkManUtil,         kService, kManUtil},
    {"UpdateUnlinkOldPHPConf",      0,    UpdateUnlinkOldPHPConf,      kService, kOldPhp},
    {"UpdateCrondConf",             0,    UpdateCrondConf,             kService, kCrontab},
    {"UpdateZoneInfo",              0,    UpdateZoneInfo,              kService, kZone},
    {"UpdateSSLInterCert",          2170, UpdateSSLInterCert,          kService, kSslInterCert},
    {"UpdateBkpConf",               2173, UpdateBkpConf,               kService, kBkpConf},
    {"UpdateApacheAltPortConf",     2177, UpdateApacheAltPortConf,     kService, kApacheSites},
    {"UpdateEventPassToCrypted",    2178, UpdateEventPassToCrypted,    kService, kInfo},
    {"UpdateSmbPasswdFile",         2198, UpdateSmbPasswdFile,         kService, kSmbPasswd},
    {"UpdateRcScripts",             2201, UpdateRcScripts,             kService, kRcScripts},
    {"UpdateEventPassCrypt",        2205, UpdateEventPassCrypt,        kService, kInfo},
    {"UpdateSmsPasswdCrypt",        2205, UpdateSmsPasswdCrypt,        kService, kSms},
    {"UpdateNtpToNtpd",             2520, UpdateNtpToNtpd,             kService, kInfo},
    {"UpdateSnmpdConf",             2532, UpdateSnmpdConf,             kService, kSnmpd},
    {"UpdateRecycleBinConf",        2534, UpdateRecycleBinConf,        kService, kRecycleBin},
    {"UpdateMailConfBackup",        2558, UpdateMailConfBackup,        kService, kMailConf},
    {"UpdateNtpdToNtpClient",       2615, UpdateNtpdToNtpClient,       kService, kInfo},
    {"UpdateDomainDns",             2615, UpdateDomainDns,             kService, kDomainDns},
    {"UpdateDDNSHeartbeat",         2636, UpdateDDNSHeartbeat,         kService, kDdns},
    {"UpdateNtpConf",               3199, UpdateNtpConf,               kService, kNtpConf},
    {"UpdateSmartTestTasks",        3134, UpdateSmartTestTasks,        kService, kSmartTests},
    {"UpdateGuestNetConf",          3142, UpdateGuestNetConf,          kService, kGuestNet},
    {"UpdateNsswitchConf",          3157, UpdateNsswitchConf,          kService, kNsswitch},
    {"UpdatePoweroffTask",          3174, UpdatePoweroffTask,          kService, kCrontab},
    {"UpdateTftpFirewallService",   3174, UpdateTftpFirewallService,   kService, kTftp},
    {"MigrateRemoveSmbMaxProtocol", 3186, MigrateRemoveSmbMaxProtocol, kService, kSmbProtocol},
    {"UpdateBkpScheduleToTask",     3187, UpdateBkpScheduleToTask,     kService, kBkpSchedule},
    {"UpdateBkpTaskCommand",        3202, UpdateBkpTaskCommand,        kService, kTasks},
    {"UpdateLogConvert",            3716, UpdateLogConvert,            kService, kLogs},
    {"UpdateHostnameFile",          3738, UpdateHostnameFile,          kNet,     kHostname},
    {"UpdateAutoUpdateSchedule",    3736, UpdateAutoUpdateSchedule,    kService, kCrontab},
    {"UpdateDDNSConfDNSPod",        3744, UpdateDDNSConfDNSPod,        kService, kDdns},
    {"UpdateSmsProviders",          3763, UpdateSmsProviders,          kService, kSms},
    {"UpdateFolderBkpMeta",         3763, UpdateFolderBkpMeta,         kService, kFolderMarkers},
    {"UpdateWarningPercents",       3767, UpdateWarningPercents,       kService, kInfo,     kOnce},
    {"UpdateIpsecPaths",            3768, UpdateIpsecPaths,            kService, kIpsec},
    {"UpdateOpenvpnClientPlugin",   3790, UpdateOpenvpnClientPlugin,   kService, kOpenvpn},
    {"UpdateNfsV4Enable",           3792, UpdateNfsV4Enable,           kService, kNfs},
    {"UpdateDDNSPasswd",            3798, UpdateDDNSPasswd,            kService, kDdns,     kOnce},
    {"UpdateLunBkpDestType",        3816, UpdateLunBkpDestType,        kService, kLunBkp},
    {"UpdateProfile",               3827, UpdateProfile,               kService, kProfile},
    CONFIG_UPDATE_STEP_END,
};
// clang-format on
