// step_tables.cpp: the two constant step tables of the configuration upgrade. Rows run in
// the order they stand (not strictly ascending by build): several steps rely on an
// earlier row having run first in the same invocation. Each table ends with its
// terminator row.
#include "configupdate.h"
#include "steps_network.h"
#include "steps_settings.h"
#include "steps_tasks.h"

// Housekeeping of every invocation: build-0 rows only.
const ConfigUpdateStep kSystemStepTable[] = {
    {0, MigrateSetConfigureToNo, kEventBeforeSpaceAssemble},
    {0, MigrateNoop, kEventBeforeServiceStart},
    {0, MigrateCheckInfoMaxLanPort, kEventBeforeNetworkStart},
    {0, MigrateCheckDomainConf, kEventBeforeSpaceAssemble},
    {0, MigrateRemoveWirelessConf, kEventBeforeNetworkStart},
    {0, MigrateRemoveSataDeepSleep, kEventBeforeServiceStart},
    {0, MigrateRemoveSmbMaxProtocol, kEventBeforeServiceStart},
    {0, MigrateCheckRegisterNic, kEventBeforeServiceStart},
    {0, MigrateTruncateDpkgStatus, kEventBeforeNetworkStart},
    CONFIG_UPDATE_STEP_END,
};

// Four build-0 rows, then rows with builds: a row runs for every system whose
// pre-upgrade build is at or below its own.
const ConfigUpdateStep kVersionedStepTable[] = {
    {0, UpdateCrondConf, kEventBeforeServiceStart},
    {2173, UpdateBkpConf, kEventBeforeServiceStart},
    {2178, UpdateEventPassToCrypted, kEventBeforeServiceStart},
    {2198, UpdateSmbPasswdFile, kEventBeforeServiceStart},
    {2205, UpdateEventPassCrypt, kEventBeforeServiceStart},
    {2205, UpdateSmsPasswdCrypt, kEventBeforeServiceStart},
    {2520, UpdateNtpToNtpd, kEventBeforeServiceStart},
    {2532, UpdateSnmpdConf, kEventBeforeServiceStart},
    {2534, UpdateRecycleBinConf, kEventBeforeServiceStart},
    {2615, UpdateNtpdToNtpClient, kEventBeforeServiceStart},
    {2615, UpdateDomainDns, kEventBeforeServiceStart},
    {3199, UpdateNtpConf, kEventBeforeServiceStart},
    {3134, UpdateSmartTestTasks, kEventBeforeServiceStart},
    {3142, UpdateGuestNetConf, kEventBeforeServiceStart},
    {3157, UpdateNsswitchConf, kEventBeforeServiceStart},
    {3174, UpdatePoweroffTask, kEventBeforeServiceStart},
    {3186, MigrateRemoveSmbMaxProtocol, kEventBeforeServiceStart},
    {3187, UpdateBkpScheduleToTask, kEventBeforeServiceStart},
    {3202, UpdateBkpTaskCommand, kEventBeforeServiceStart},
    {3716, UpdateLogConvert, kEventBeforeServiceStart},
    {3738, UpdateHostnameFile, kEventBeforeNetworkStart},
    {3736, UpdateAutoUpdateSchedule, kEventBeforeServiceStart},
    {3763, UpdateSmsProviders, kEventBeforeServiceStart},
    {3763, UpdateFolderBkpMeta, kEventBeforeServiceStart},
    {3767, UpdateWarningPercents, kEventBeforeServiceStart},
    {3792, UpdateNfsV4Enable, kEventBeforeServiceStart},
    {3798, UpdateDDNSPasswd, kEventBeforeServiceStart},
    {3816, UpdateLunBkpDestType, kEventBeforeServiceStart},
    CONFIG_UPDATE_STEP_END,
};
