// config_history: brings the stored configuration of a simulated appliance from the oldest
// form to the form an appliance installed at build N holds. An appliance at N has been
// upgraded by the firmware of build N, whose versioned table held only the rows below N
// (a row tagged R is written for the firmware after R); so this runs, in boot order, the
// start-up events over the versioned rows with a build below N (and the build-0 rows) and
// the system table, for a system at the oldest build. Used only to build the simulated
// appliance's "lived-in" configuration (sim/velmsim/livedin.py).
//
//     config_history OLDEST_BUILD N
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "configupdate/configupdate.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: config_history OLDEST_BUILD N\n");
        return 2;
    }
    const auto oldest = static_cast<int32_t>(strtol(argv[1], nullptr, 10));
    const auto target = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    // Rows are copied whole (only the build and event are read here), and the table's own
    // terminator ends the copy: real rows carry an event of 1 to 4, the terminator 5.
    std::vector<ConfigUpdateStep> rows;
    const ConfigUpdateStep* row = kVersionedStepTable;
    for (; row->event != kEventAll; ++row)
        if (row->build == 0 || row->build < target) rows.push_back(*row);
    rows.push_back(*row);
    int failed = 0;
    for (int32_t event : {kEventBeforeNetworkStart, kEventBeforeSpaceAssemble,
                          kEventBeforeScemdStart, kEventBeforeServiceStart}) {
        if (ConfigUpdateRunSteps(oldest, event, rows.data()) < 0) failed = 1;
        if (ConfigUpdateRunSteps(oldest, event, kSystemStepTable) < 0) failed = 1;
    }
    return failed;
}
