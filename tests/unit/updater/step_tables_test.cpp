// The two step tables: every row the configuration upgrade is meant to hold, in its place.
// kExpectedSystem and kExpectedVersioned list all rows; kKnownSteps the steps that exist in
// this program. The tables must equal the expected rows of the known steps, in order: a
// step that is added goes into kKnownSteps only, and its rows must then stand in the tables.
// Then the versioned table run as a firmware update runs it, on an old configuration of
// scheduled backups: the start-up walks after the end-of-update walk write nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "configupdate/step_record.h"
#include "configupdate/steps_network.h"
#include "configupdate/steps_services.h"
#include "configupdate/steps_settings.h"
#include "configupdate/steps_tasks.h"
#include "private_root.h"
#include "sched/velm_sched.h"

namespace {

struct ExpectedRow {
    uint32_t build;
    const char* step;
    int32_t event;
};

constexpr int32_t kNet = kEventBeforeNetworkStart;
constexpr int32_t kSpace = kEventBeforeSpaceAssemble;
constexpr int32_t kService = kEventBeforeServiceStart;

const ExpectedRow kExpectedSystem[] = {
    {0, "MigrateSetConfigureToNo", kSpace},       {0, "MigrateNoop", kService},
    {0, "MigrateCheckInfoMaxLanPort", kNet},      {0, "MigrateCheckDomainConf", kSpace},
    {0, "MigrateRemoveWirelessConf", kNet},       {0, "MigrateRemoveSataDeepSleep", kService},
    {0, "MigrateRemoveSmbMaxProtocol", kService}, {0, "MigrateCheckRegisterNic", kService},
    {0, "MigrateTruncateDpkgStatus", kNet},
};

const ExpectedRow kExpectedVersioned[] = {
    {0, "UpdateUnlinkManUtil", kService},
    {0, "UpdateUnlinkOldPHPConf", kService},
    {0, "UpdateCrondConf", kService},
    {0, "UpdateZoneInfo", kService},
    {2170, "UpdateSSLInterCert", kService},
    {2173, "UpdateBkpConf", kService},
    {2177, "UpdateApacheAltPortConf", kService},
    {2178, "UpdateEventPassToCrypted", kService},
    {2198, "UpdateSmbPasswdFile", kService},
    {2201, "UpdateRcScripts", kService},
    {2205, "UpdateEventPassCrypt", kService},
    {2205, "UpdateSmsPasswdCrypt", kService},
    {2520, "UpdateNtpToNtpd", kService},
    {2532, "UpdateSnmpdConf", kService},
    {2534, "UpdateRecycleBinConf", kService},
    {2558, "UpdateMailConfBackup", kService},
    {2615, "UpdateNtpdToNtpClient", kService},
    {2615, "UpdateDomainDns", kService},
    {2636, "UpdateDDNSHeartbeat", kService},
    {3199, "UpdateNtpConf", kService},
    {3134, "UpdateSmartTestTasks", kService},
    {3142, "UpdateGuestNetConf", kService},
    {3157, "UpdateNsswitchConf", kService},
    {3174, "UpdatePoweroffTask", kService},
    {3174, "UpdateTftpFirewallService", kService},
    {3186, "MigrateRemoveSmbMaxProtocol", kService},
    {3187, "UpdateBkpScheduleToTask", kService},
    {3202, "UpdateBkpTaskCommand", kService},
    {3716, "UpdateLogConvert", kService},
    {3738, "UpdateHostnameFile", kNet},
    {3736, "UpdateAutoUpdateSchedule", kService},
    {3744, "UpdateDDNSConfDNSPod", kService},
    {3763, "UpdateSmsProviders", kService},
    {3763, "UpdateFolderBkpMeta", kService},
    {3767, "UpdateWarningPercents", kService},
    {3768, "UpdateIpsecPaths", kService},
    {3790, "UpdateOpenvpnClientPlugin", kService},
    {3792, "UpdateNfsV4Enable", kService},
    {3798, "UpdateDDNSPasswd", kService},
    {3816, "UpdateLunBkpDestType", kService},
    {3827, "UpdateProfile", kService},
};

// The steps this program has. Add an entry here (and its header above) with each new step.
const std::map<std::string, ConfigUpdateStepFn> kKnownSteps = {
    // System settings and credentials.
    {"MigrateSetConfigureToNo", MigrateSetConfigureToNo},
    {"MigrateNoop", MigrateNoop},
    {"MigrateCheckInfoMaxLanPort", MigrateCheckInfoMaxLanPort},
    {"MigrateRemoveSataDeepSleep", MigrateRemoveSataDeepSleep},
    {"MigrateRemoveSmbMaxProtocol", MigrateRemoveSmbMaxProtocol},
    {"MigrateTruncateDpkgStatus", MigrateTruncateDpkgStatus},
    {"UpdateNtpToNtpd", UpdateNtpToNtpd},
    {"UpdateSnmpdConf", UpdateSnmpdConf},
    {"UpdateNtpdToNtpClient", UpdateNtpdToNtpClient},
    {"UpdateWarningPercents", UpdateWarningPercents},
    {"UpdateNfsV4Enable", UpdateNfsV4Enable},
    {"UpdateEventPassToCrypted", UpdateEventPassToCrypted},
    {"UpdateSmbPasswdFile", UpdateSmbPasswdFile},
    {"UpdateEventPassCrypt", UpdateEventPassCrypt},
    {"UpdateSmsPasswdCrypt", UpdateSmsPasswdCrypt},
    {"UpdateSmsProviders", UpdateSmsProviders},
    {"UpdateDDNSPasswd", UpdateDDNSPasswd},
    // Scheduled tasks, backup data and logs.
    {"UpdateCrondConf", UpdateCrondConf},
    {"UpdateBkpConf", UpdateBkpConf},
    {"UpdateLogConvert", UpdateLogConvert},
    {"UpdateNtpConf", UpdateNtpConf},
    {"UpdateSmartTestTasks", UpdateSmartTestTasks},
    {"UpdatePoweroffTask", UpdatePoweroffTask},
    {"UpdateBkpScheduleToTask", UpdateBkpScheduleToTask},
    {"UpdateBkpTaskCommand", UpdateBkpTaskCommand},
    {"UpdateAutoUpdateSchedule", UpdateAutoUpdateSchedule},
    {"UpdateFolderBkpMeta", UpdateFolderBkpMeta},
    {"UpdateLunBkpDestType", UpdateLunBkpDestType},
    // Network, directory service and the recycle bins of shared folders.
    {"MigrateCheckDomainConf", MigrateCheckDomainConf},
    {"MigrateRemoveWirelessConf", MigrateRemoveWirelessConf},
    {"MigrateCheckRegisterNic", MigrateCheckRegisterNic},
    {"UpdateRecycleBinConf", UpdateRecycleBinConf},
    {"UpdateDomainDns", UpdateDomainDns},
    {"UpdateGuestNetConf", UpdateGuestNetConf},
    {"UpdateNsswitchConf", UpdateNsswitchConf},
    {"UpdateHostnameFile", UpdateHostnameFile},
    // Service configuration.
    {"UpdateUnlinkManUtil", UpdateUnlinkManUtil},
    {"UpdateUnlinkOldPHPConf", UpdateUnlinkOldPHPConf},
    {"UpdateZoneInfo", UpdateZoneInfo},
    {"UpdateSSLInterCert", UpdateSSLInterCert},
    {"UpdateApacheAltPortConf", UpdateApacheAltPortConf},
    {"UpdateRcScripts", UpdateRcScripts},
    {"UpdateMailConfBackup", UpdateMailConfBackup},
    {"UpdateDDNSHeartbeat", UpdateDDNSHeartbeat},
    {"UpdateTftpFirewallService", UpdateTftpFirewallService},
    {"UpdateDDNSConfDNSPod", UpdateDDNSConfDNSPod},
    {"UpdateIpsecPaths", UpdateIpsecPaths},
    {"UpdateOpenvpnClientPlugin", UpdateOpenvpnClientPlugin},
    {"UpdateProfile", UpdateProfile},
};

// A row as text, so that a difference shows which row is out of place.
std::string Describe(uint32_t build, const std::string& step, int32_t event)
{
    return std::to_string(build) + " " + step + " " + std::to_string(event);
}

std::string NameOf(ConfigUpdateStepFn fn)
{
    for (const auto& [name, known] : kKnownSteps)
        if (known == fn) return name;
    return "<step not in the known list>";
}

template <size_t N> std::vector<std::string> ExpectedKnown(const ExpectedRow (&rows)[N])
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        if (kKnownSteps.count(row.step)) out.push_back(Describe(row.build, row.step, row.event));
    return out;
}

std::vector<std::string> Actual(const ConfigUpdateStep* table)
{
    std::vector<std::string> out;
    for (; table->step; ++table)
        out.push_back(Describe(table->build, NameOf(table->step), table->event));
    return out;
}

} // namespace

TEST(StepTables, HoldTheRowsOfEveryKnownStepInOrder)
{
    EXPECT_EQ(Actual(kSystemStepTable), ExpectedKnown(kExpectedSystem));
    EXPECT_EQ(Actual(kVersionedStepTable), ExpectedKnown(kExpectedVersioned));
}

// A row's name is its step's (logs, completion records and journals name the row); the rows
// whose effect cannot be recognised afterwards run once.
TEST(StepTables, RowsAreNamedAfterTheirStep)
{
    std::vector<std::string> once;
    for (const ConfigUpdateStep* table : {kSystemStepTable, kVersionedStepTable})
        for (; table->step; ++table) {
            EXPECT_EQ(std::string(table->name), NameOf(table->step));
            if (table->once) once.emplace_back(table->name);
        }
    EXPECT_EQ(once, (std::vector<std::string>{"UpdateWarningPercents", "UpdateDDNSPasswd"}));
}

TEST(StepTables, EndWithTheTerminator)
{
    for (const ConfigUpdateStep* table : {kSystemStepTable, kVersionedStepTable}) {
        while (table->step)
            ++table;
        EXPECT_EQ(table->build, 0u);
        EXPECT_EQ(table->event, kEventAll);
    }
}

TEST(StepTables, EveryKnownStepHasARow)
{
    for (const auto& [name, fn] : kKnownSteps) {
        bool found = false;
        for (const auto& row : kExpectedSystem)
            found = found || name == row.step;
        for (const auto& row : kExpectedVersioned)
            found = found || name == row.step;
        EXPECT_TRUE(found) << name;
    }
}

namespace {

// What a file is, for telling "unchanged" from "rewritten with the same bytes": inode,
// modification time and content.
std::string FileState(const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0) return "<missing>";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n" + testsupport::ReadFile(path);
}

void RunStartupEvents(uint32_t build)
{
    for (int32_t event : {kEventBeforeNetworkStart, kEventBeforeSpaceAssemble,
                          kEventBeforeScemdStart, kEventBeforeServiceStart}) {
        ConfigUpdateRunSteps(build, event, kVersionedStepTable);
        ConfigUpdateRunSteps(build, event, kSystemStepTable);
    }
}

} // namespace

// The end-of-update walk ("all") moves the backup schedules into tasks and converts the LUN
// destination types; the start-up walks that follow with the same pre-upgrade version, and a
// whole second upgrade, must not write any of these files again (not even with the same
// bytes: each rewrite is a flash write and a cron reload at every start-up). Two faults
// showed here: the command step saved every task again, which regenerated the crontab with
// the task lines moved after the lines added since; and the move wrote schedule_id "-1" of a
// backup task without a schedule again, which rewrote its whole section in quotes
// (dest_type=network came back as dest_type="network").
TEST(StepTables, StartupWalksAfterTheUpdateWriteNothing)
{
    testsupport::InPrivateRoot([] {
        using testsupport::IniValue;
        using testsupport::Put;
        std::filesystem::remove(kConfigStepRecordFile);
        const char* crontab = "/etc/crontab";
        const char* local = "/etc/velmlocalbkp.conf";
        const char* net = "/etc/velmnetbkp.conf";
        const char* lun = "/usr/velm/etc/lunbkp/lunbkptask.conf";
        const char* store = "/usr/velm/etc/scheduled_tasks";
        Put(crontab, "SHELL=/bin/sh\nMAILTO=\"\"\n"
                     "0\t2-20/6\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily docs\"\n"
                     "30\t1\t*\t*\t*\troot\t/usr/velm/bin/velmnetbkp -a \"to office\"\n"
                     "0\t4\t*\t*\t0\troot\t/usr/velm/bin/velmlunbkp --eq \"lun remote\"\n"
                     "0\t23\t*\t*\t1,2,3,4,5\troot\t/sbin/poweroff\n"
                     "0\t5\t*\t*\t*\troot\t/usr/velm/bin/autoupdate.php\n"
                     "20\t4\t*\t*\t*\troot\t/usr/bin/keep-this-job\n");
        Put(local, "[Daily docs]\n\tbkp_folders=\"/docs\"\n[empty]\n\tbkp_folders=\"\"\n");
        Put(net, "[to office]\n\tbkp_server=\"office\"\n");
        Put(lun, "[lun remote]\n\tdest_type=1\n\tbkp_ip=10.0.0.9\n\tfull_path=remote/lun\n"
                 "[lun unscheduled]\n\tdest_type=1\n\tbkp_ip=10.0.0.8\n\tfull_path=r/lun\n");
        const std::vector<const char*> files = {crontab, local, net, lun, store};
        auto snapshot = [&] {
            std::map<std::string, std::string> out;
            for (const char* file : files)
                out[file] = FileState(file);
            return out;
        };

        ConfigUpdateRunSteps(2000, kEventAll, kVersionedStepTable);
        const auto updated = snapshot();
        RunStartupEvents(2000);
        EXPECT_EQ(snapshot(), updated);
        ConfigUpdateRunSteps(2000, kEventAll, kVersionedStepTable);
        RunStartupEvents(2000);
        EXPECT_EQ(snapshot(), updated);

        // What the update made of it, read as the appliance's readers read it.
        EXPECT_EQ(IniValue(lun, "lun remote", "dest_type"), "network");
        EXPECT_EQ(IniValue(lun, "lun unscheduled", "dest_type"), "network");
        EXPECT_EQ(IniValue(lun, "lun unscheduled", "schedule_id"), "\"-1\"");
        EXPECT_EQ(IniValue(local, "empty", "schedule_id"), "\"-1\"");
        const std::string cron = testsupport::ReadFile(crontab);
        for (const char* name : {"Daily docs", "to office", "lun remote"}) {
            const std::string id = IniValue(name[0] == 'l'   ? lun
                                            : name[0] == 'D' ? local
                                                             : net,
                                            name, "schedule_id");
            ASSERT_GT(id.size(), 2u) << name;
            EXPECT_NE(cron.find("/usr/velm/bin/velmschedtask --run id=" +
                                id.substr(1, id.size() - 2) + "\n"),
                      std::string::npos)
                << name;
        }
        for (const char* gone :
             {"velmlocalbkp", "velmnetbkp", "velmlunbkp", "/sbin/poweroff", "autoupdate.php"})
            EXPECT_EQ(cron.find(gone), std::string::npos) << gone;
    });
}

// The private root has a host name of its own: a step that sets the host name never renames
// the machine the tests run on.
TEST(StepTables, PrivateRootHasItsOwnHostName)
{
    const auto uts = std::filesystem::read_symlink("/proc/self/ns/uts");
    testsupport::InPrivateRoot(
        [&] { EXPECT_NE(std::filesystem::read_symlink("/proc/self/ns/uts"), uts); });
}
