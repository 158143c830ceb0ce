// The two step tables: every row the configuration upgrade is meant to hold, in its place.
// kExpectedSystem and kExpectedVersioned list all rows; kKnownSteps the steps that exist in
// this program. The tables must equal the expected rows of the known steps, in order: a
// step that is added goes into kKnownSteps only, and its rows must then stand in the tables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "configupdate/steps_network.h"
#include "configupdate/steps_settings.h"
#include "configupdate/steps_tasks.h"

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
