// The configuration upgrade's dispatcher: reading the origin and selecting rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "test_support.h"

using testsupport::SyslogContains;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Names of the steps that ran, in call order; RunTable or the test clears it before each walk.
std::vector<std::string> gRan;

// Each N is a distinct function, so one template gives every row its own step that records its
// name; Ok returns 0, Fail returns -1.
template <int N> int Ok(const StepEnv&)
{
    gRan.push_back("ok" + std::to_string(N));
    return 0;
}
template <int N> int Fail(const StepEnv&)
{
    gRan.push_back("fail" + std::to_string(N));
    return -1;
}

// The Selection cases expect a row to run when its build is 0 or at least the origin build, and
// its event matches or kEventAll is asked; rows run in table order, so ok5 (3134) follows ok4
// (3199).
const ConfigUpdateStep kTable[] = {
    {"ok1", 0, Ok<1>, kEventBeforeServiceStart, {}},
    {"ok2", 0, Ok<2>, kEventBeforeNetworkStart, {}},
    {"ok3", 2170, Ok<3>, kEventBeforeServiceStart, {}},
    {"ok4", 3199, Ok<4>, kEventBeforeServiceStart, {}},
    {"ok5",
     3134,
     Ok<5>,
     kEventBeforeServiceStart,
     {}}, // stands after a higher build: table order rules
    {"ok6", 3738, Ok<6>, kEventBeforeNetworkStart, {}},
    {"ok7", 3827, Ok<7>, kEventBeforeServiceStart, {}},
    CONFIG_UPDATE_STEP_END,
};

// Clears both the run list and the syslog so each result and later log check cover this one walk
// only.
std::vector<std::string> RunTable(int32_t build, int32_t event,
                                  const ConfigUpdateStep* table = kTable)
{
    gRan.clear();
    testsupport::ClearSyslog();
    ConfigUpdateRunSteps(build, event, table);
    return gRan;
}

using Names = std::vector<std::string>;

} // namespace

TEST(RunSteps, Selection)
{
    // Traced for 3134 and kEventBeforeServiceStart: ok3 (2170) is below and skipped, ok5 at
    // exactly 3134 runs, ok2 and ok6 have the other event. For -1, read as unsigned it exceeds
    // every build, so only the build-0 row runs.
    struct {
        int32_t build, event;
        Names ran;
    } cases[] = {
        {3134, kEventBeforeServiceStart, {"ok1", "ok4", "ok5", "ok7"}}, // equal build runs
        {3828, kEventBeforeServiceStart, {"ok1"}},                      // newer than every row
        {-1, kEventBeforeServiceStart, {"ok1"}}, // negative: above all, unsigned
        {3000, kEventAll, {"ok1", "ok2", "ok4", "ok5", "ok6", "ok7"}}, // every event in one walk
        {1, kEventBeforeNetworkStart, {"ok2", "ok6"}},
        {1, kEventBeforeScemdStart, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunTable(c.build, c.event), c.ran) << c.build << " " << c.event;
}

TEST(RunSteps, FailuresAreLoggedAndTheWalkGoesOn)
{
    const ConfigUpdateStep table[] = {
        {"fail1", 0, Fail<1>, kEventBeforeServiceStart, {}},
        {"fail2", 3000, Fail<2>, kEventBeforeServiceStart, {}},
        {"ok3", 3001, Ok<3>, kEventBeforeServiceStart, {}},
        CONFIG_UPDATE_STEP_END,
    };
    gRan.clear();
    testsupport::ClearSyslog();
    // Any failing step makes the walk return -1, but every later row is still called.
    EXPECT_EQ(ConfigUpdateRunSteps(2500, kEventBeforeServiceStart, table), -1);
    EXPECT_EQ(gRan, (Names{"fail1", "fail2", "ok3"}));
    EXPECT_TRUE(SyslogContains("libconfigupdate:"));
    // The build-0 row is logged under the origin's build, 2500, not its own 0.
    EXPECT_TRUE(SyslogContains("failed to update config for version: 2500")); // the origin's build
    EXPECT_TRUE(SyslogContains("update config for version: 3000"));
    EXPECT_TRUE(SyslogContains("failed to exec 3000"));
    EXPECT_TRUE(SyslogContains("update config for version: 3001"));

    // The program's own tables run real migration steps on fixed system paths: they are run
    // only in a private root (step_tables_test, steps_*_test), never here.
    const ConfigUpdateStep terminatorOnly[] = {CONFIG_UPDATE_STEP_END};
    // An empty table and a null table are both walks with nothing to do and return 0.
    EXPECT_EQ(ConfigUpdateRunSteps(1, kEventAll, terminatorOnly), 0);
    EXPECT_EQ(ConfigUpdateRunSteps(1, kEventAll, nullptr), 0);
    // table + 2 starts the walk at ok3: a table is any pointer to rows ending at the terminator.
    EXPECT_EQ(RunTable(3000, kEventBeforeServiceStart, table + 2), (Names{"ok3"}));
}

TEST(ReadOrigin, EventNames)
{
    // Names map to 1 through 5; matching is exact and case-significant, with no trimming of
    // spaces.
    EXPECT_EQ(ConfigUpdateEventCode("before_network_start"), 1);
    EXPECT_EQ(ConfigUpdateEventCode("before_space_assemble"), 2);
    EXPECT_EQ(ConfigUpdateEventCode("before_scemd_start"), 3);
    EXPECT_EQ(ConfigUpdateEventCode("before_service_start"), 4);
    EXPECT_EQ(ConfigUpdateEventCode("all"), 5);
    EXPECT_EQ(ConfigUpdateEventCode("ALL"), -1);
    EXPECT_EQ(ConfigUpdateEventCode("all "), -1);
}

TEST(ReadOrigin, Cases)
{
    // buildnumber must be a nonzero value fitting a signed 32-bit integer: -7 passes, 2147483648
    // (one past the maximum) and 4294967297 fail. A missing smallfixnumber reads as -1, an empty
    // one as 0; an unquoted empty value counts as no buildnumber.
    struct {
        const char* content; // nullptr: no file
        const char* event;
        int rc;
        int32_t build, smallfix;
        const char* log;
    } cases[] = {
        {"buildnumber=\"3134\"\nsmallfixnumber=\"2\"\n", "all", 0, 3134, 2,
         "Original info before upgrade, vomversion: 3134, smallfixnumber: 2, event: all"},
        {"buildnumber=\"3134\"\n", "before_service_start", 0, 3134, -1,
         "Original info before upgrade, vomversion: 3134, smallfixnumber: -1, event: "
         "before_service_start"},
        {"buildnumber=\"-7\"\n", "all", 0, -7, -1, "vomversion: -7"},
        {"buildnumber=\"0\"\n", "all", -1, 0, 0, "bad original version number: 0, event: all"},
        {"buildnumber=\"abc\"\n", "all", -1, 0, 0, "bad original version number: abc, event: all"},
        // Beyond 32 bits: refused on every target (no wrap to 1, no saturation).
        {"buildnumber=\"4294967297\"\n", "all", -1, 0, 0,
         "bad original version number: 4294967297"},
        {"buildnumber=\"2147483648\"\n", "all", -1, 0, 0,
         "bad original version number: 2147483648"},
        {"buildnumber=\"3134\"\nsmallfixnumber=\"\"\n", "all", 0, 3134, 0, "smallfixnumber: 0,"},
        {"buildnumber=\"\"\n", "all", -1, 0, 0, "bad original version number: , event: all"},
        {"buildnumber=\n", "all", -1, 0, 0, "failed to get buildnumber from "},
        {"majorversion=\"4\"\n", "all", -1, 0, 0, "failed to get buildnumber from "},
        {nullptr, "all", -1, 0, 0, "failed to get buildnumber from "},
        {"buildnumber=\"3134\"\n", "bogus", -1, 0, 0, "bad parameters: bogus"},
    };
    for (const auto& c : cases) {
        // A fresh directory per case, so a case without content truly has no file.
        TempDir dir;
        std::string path = dir.file("VERSION");
        if (c.content) WriteFile(path, c.content);
        testsupport::ClearSyslog();
        UpgradeOrigin origin = {};
        EXPECT_EQ(ConfigUpdateReadOrigin(path.c_str(), c.event, &origin), c.rc) << c.log;
        EXPECT_TRUE(SyslogContains(c.log)) << c.log;
        // The parsed fields are checked only on success; a failing read makes no promise about
        // them.
        if (c.rc == 0) {
            EXPECT_EQ(origin.buildNumber, c.build);
            EXPECT_EQ(origin.smallfixnumber, c.smallfix);
            EXPECT_EQ(origin.event, ConfigUpdateEventCode(c.event));
        }
    }
    testsupport::ClearSyslog();
    UpgradeOrigin origin;
    EXPECT_EQ(ConfigUpdateReadOrigin(nullptr, "all", &origin), -1);
    EXPECT_TRUE(SyslogContains("bad parameters"));
}
