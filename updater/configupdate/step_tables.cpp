// step_tables.cpp: the two constant step tables of the configuration upgrade. Rows run in
// the order they stand (not strictly ascending by build): several steps rely on an
// earlier row having run first in the same invocation. Each table ends with its
// terminator row.
#include "configupdate.h"
#include "steps_network.h"

// Housekeeping of every invocation: build-0 rows only.
const ConfigUpdateStep kSystemStepTable[] = {
    {0, MigrateCheckDomainConf, kEventBeforeSpaceAssemble},
    {0, MigrateRemoveWirelessConf, kEventBeforeNetworkStart},
    {0, MigrateCheckRegisterNic, kEventBeforeServiceStart},
    CONFIG_UPDATE_STEP_END,
};

// Four build-0 rows, then rows with builds: a row runs for every system whose
// pre-upgrade build is at or below its own.
const ConfigUpdateStep kVersionedStepTable[] = {
    {2534, UpdateRecycleBinConf, kEventBeforeServiceStart},
    {2615, UpdateDomainDns, kEventBeforeServiceStart},
    {3142, UpdateGuestNetConf, kEventBeforeServiceStart},
    {3157, UpdateNsswitchConf, kEventBeforeServiceStart},
    {3738, UpdateHostnameFile, kEventBeforeNetworkStart},
    CONFIG_UPDATE_STEP_END,
};
