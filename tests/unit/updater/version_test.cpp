// Version records and the upgrade rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "private_root.h"
#include "status.h"
#include "test_support.h"
#include "version.h"

using testsupport::ReadFile;
using testsupport::SyslogContains;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Four key="value" lines in the order major, minor, phase, build, each ending in a newline.
std::string VersionText(const char* major, const char* minor, const char* phase, const char* build)
{
    return std::string("majorversion=\"") + major + "\"\nminorversion=\"" + minor +
           "\"\nbuildphase=\"" + phase + "\"\nbuildnumber=\"" + build + "\"\n";
}

// A null unique leaves out velminfo.conf, which the reader reports as kResultSysModelBad. VERSION
// is rewritten on every call, so one root can be reused with a new record.
void MakeSystem(const TempDir& root, const std::string& version, const char* unique = "velm_x86")
{
    std::filesystem::create_directories(root.path() / "etc.defaults");
    if (unique)
        WriteFile(root.file("etc.defaults/velminfo.conf"),
                  std::string("unique=\"") + unique + "\"\n");
    WriteFile(root.file("etc.defaults/VERSION"), version);
}

// Size keys that a patch VERSION must carry after its record; the reader returns them as
// extractSize, packageExtractSize and indexdbExtractSize.
const char* kSizes =
    "extractsize=\"200000\"\npackageextractsize=\"153600\"\nindexdbextractsize=\"100\"\n";

} // namespace

TEST(SysVersion, ReadsTheRecord)
{
    TempDir root;
    MakeSystem(root, VersionText("3", "105", "alpha", "2001"));
    // Major 3 and minor 105 give a versionNumber of 305, while 4 and 0 give 400.
    SysVersionInfo info = {};
    int result = 0;
    ASSERT_EQ(UPDTReadSysVersion(root.path().c_str(), &info, &result), 0);
    EXPECT_STREQ(info.unique, "velm_x86");
    EXPECT_EQ(info.major, 3);
    EXPECT_EQ(info.minor, 105);
    EXPECT_EQ(info.versionNumber, 305); // minor 105 counts as 5
    EXPECT_EQ(info.buildPhase, 0);      // "alpha" converts to 0 and is accepted
    EXPECT_EQ(info.buildNumber, 2001);

    // An empty value is read (not missing): it converts to 0 as well.
    MakeSystem(root, VersionText("4", "0", "", "2001"));
    // Reset so values from the first read cannot satisfy the second read's checks.
    info = {};
    ASSERT_EQ(UPDTReadSysVersion(root.path().c_str(), &info, &result), 0);
    EXPECT_EQ(info.buildPhase, 0);
    EXPECT_EQ(info.versionNumber, 400);
}

// Each case gets a fresh root and a cleared syslog, so the message found belongs to that case.
// Build "0", an empty build and major 0 all fail the final check; a "buildnumber=" line with
// nothing after it fails earlier.
TEST(SysVersion, Failures)
{
    struct {
        std::string version;
        const char* unique;
        int result;
        const char* log;
    } cases[] = {
        {VersionText("4", "0", "1", "2001"), nullptr, kResultSysModelBad,
         "fail to read company in "},
        {VersionText("12345", "0", "1", "2001"), "m", kResultSysVersionBad,
         "fail to read major version in "},
        {"majorversion=\"4\"\n", "m", kResultSysVersionBad, "fail to read minor version in "},
        {"majorversion=\"4\"\nminorversion=\"0\"\nbuildphase=\"1\"\nbuildnumber=\n", "m",
         kResultSysVersionBad, "fail to read buildnumber in "}, // nothing after "=": no value
        {VersionText("4", "0", "1", ""), "m", kResultSysVersionBad,
         "bad buildnumber or version of system in ["},
        {VersionText("4", "0", "1", "0"), "m", kResultSysVersionBad,
         "bad buildnumber or version of system in ["},
        {VersionText("0", "50", "1", "2001"), "m", kResultSysVersionBad,
         "bad buildnumber or version of system in ["},
    };
    for (const auto& c : cases) {
        TempDir root;
        MakeSystem(root, c.version, c.unique);
        testsupport::ClearSyslog();
        SysVersionInfo info = {};
        int result = 0;
        EXPECT_EQ(UPDTReadSysVersion(root.path().c_str(), &info, &result), -1) << c.log;
        EXPECT_EQ(result, c.result) << c.log;
        EXPECT_TRUE(SyslogContains(c.log)) << c.log;
    }
    // A null root and info give -1 and leave result at 0.
    int result = 0;
    EXPECT_EQ(UPDTReadSysVersion(nullptr, nullptr, &result), -1);
    EXPECT_EQ(result, 0);
}

// The patch keeps unique, the version record and the sizes together in one VERSION file; 4 and 1
// give 401.
TEST(PatchVersion, ReadsTheRecordAndSizes)
{
    TempDir dir;
    WriteFile(dir.file("VERSION"),
              "unique=\"velm_x86\"\n" + VersionText("4", "1", "3", "4100") + kSizes);
    PatchVersionInfo info = {};
    int result = 0;
    ASSERT_EQ(UPDTReadPatchVersion(dir.path().c_str(), &info, &result), 0);
    EXPECT_EQ(info.versionNumber, 401);
    EXPECT_EQ(info.buildPhase, 3);
    EXPECT_EQ(info.buildNumber, 4100);
    EXPECT_EQ(info.extractSize, 200000);
    EXPECT_EQ(info.packageExtractSize, 153600);
    EXPECT_EQ(info.indexdbExtractSize, 100);
}

// A missing, empty or directory VERSION all give 7. A write-only file (mode 0200) gives
// kResultPatchVersionBad instead, and a file without unique logs nothing at all.
TEST(PatchVersion, Failures)
{
    std::string full = "unique=\"velm_x86\"\n" + VersionText("4", "1", "3", "4100") + kSizes;
    struct {
        const char* name;
        std::function<void(const TempDir&)> make;
        int result;
        const char* log;
    } cases[] = {
        {"missing", [](const TempDir&) {}, 7, "the file ["},
        {"empty", [](const TempDir& d) { WriteFile(d.file("VERSION"), ""); }, 7, "the file ["},
        {"directory", [](const TempDir& d) { mkdir(d.file("VERSION").c_str(), 0755); }, 7,
         "the file ["},
        {"unreadable",
         [&](const TempDir& d) {
             WriteFile(d.file("VERSION"), full);
             chmod(d.file("VERSION").c_str(), 0200);
         },
         kResultPatchVersionBad, "the file ["},
        {"no unique",
         [](const TempDir& d) {
             WriteFile(d.file("VERSION"), VersionText("4", "1", "3", "4100") + kSizes);
         },
         kResultPatchModelBad, nullptr},
        {"long major",
         [](const TempDir& d) {
             WriteFile(d.file("VERSION"),
                       "unique=\"u\"\n" + VersionText("40000", "1", "3", "4100") + kSizes);
         },
         kResultPatchVersionBad, "Fail to read new major version"},
        {"no indexdb size",
         [](const TempDir& d) {
             WriteFile(d.file("VERSION"), "unique=\"u\"\n" + VersionText("4", "1", "3", "4100") +
                                              "extractsize=\"1\"\npackageextractsize=\"1\"\n");
         },
         kResultPatchVersionBad, "Fail to get indexdb size"},
        {"zero build",
         [](const TempDir& d) {
             WriteFile(d.file("VERSION"),
                       "unique=\"u\"\n" + VersionText("4", "1", "3", "0") + kSizes);
         },
         kResultPatchVersionBad, "bad buildnumber or version of patch in ["},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.make(dir);
        testsupport::ClearSyslog();
        PatchVersionInfo info = {};
        int result = 0;
        EXPECT_EQ(UPDTReadPatchVersion(dir.path().c_str(), &info, &result), -1) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        if (c.log)
            EXPECT_TRUE(SyslogContains(c.log)) << c.name;
        else
            EXPECT_TRUE(testsupport::Syslog().empty()) << c.name;
    }
}

// The message file and update log sit at fixed paths, so the suite needs a private root. /var/log
// becomes a fresh 1 MiB tmpfs (1 << 20 bytes), and the suite is skipped when that mount fails.
class VersionRules : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_ROOT(); // the message file and the update log are fixed paths
        std::string why;
        if (!testsupport::MountSmallTmpfs("/var/log", 1 << 20, "", &why)) GTEST_SKIP() << why;
    }
};

TEST_F(VersionRules, TableOfCases)
{
    struct {
        int sysMajor, sysMinor, sysBuild, patchMajor, patchBuild, network, disk;
        int rc, result;
        const char* message; // extramsg afterwards, or nullptr for none
    } cases[] = {
        {2, 0, 1000, 4, 4100, 0, 0, -1, 20, "Please upgrade to VOM 2.2 first."},
        {2, 2, 1000, 4, 4100, 0, 0, -1, 20, "Please upgrade to VOM 4.0 first."},
        {3, 99, 1000, 4, 4100, 0, 0, -1, 20, "Please upgrade to VOM 4.0 first."},
        {3, 105, 1000, 4, 4100, 0, 0, -1, 20, "Please upgrade to VOM 4.0 first."}, // 305
        {4, 0, 4000, 4, 4100, 0, 0, 0, 0, nullptr},
        {4, 0, 4100, 4, 4100, 0, 0, -1, 10, nullptr}, // same build: refused by the run
        {4, 0, 4100, 4, 4100, 0, 1, 0, 0, nullptr},   // ... accepted by the disk check
        {4, 0, 4101, 4, 4100, 0, 1, -1, 10, nullptr},
        {2, 0, 1000, 4, 4100, 1, 0, 0, 0, nullptr}, // network install skips the version rule
        {1, 0, 1000, 4, 4100, 1, 0, -1, 13, nullptr},
        {4, 0, 1000, 1, 4100, 0, 0, -1, 13, nullptr},
    };
    for (const auto& c : cases) {
        // Both files are removed first, so a missing message file and an empty log reflect only
        // this case.
        unlink(kMessageFile);
        unlink(kUpdateLogFile);
        SysVersionInfo sys = {};
        sys.major = c.sysMajor;
        sys.minor = c.sysMinor;
        sys.buildNumber = c.sysBuild;
        // The phases and the patch minor are fixed, so the logged line always reads
        // "major.minor.2.build" to "major.1.3.build".
        sys.buildPhase = 2;
        sys.versionNumber = UPDTVersionNumber(c.sysMajor, c.sysMinor);
        PatchVersionInfo patch = {};
        patch.major = c.patchMajor;
        patch.minor = 1;
        patch.buildPhase = 3;
        patch.buildNumber = c.patchBuild;
        patch.versionNumber = UPDTVersionNumber(c.patchMajor, 1);
        int result = 0;
        SCOPED_TRACE(testing::Message()
                     << c.sysMajor << "." << c.sysMinor << " build " << c.sysBuild << " -> "
                     << c.patchBuild << " net " << c.network << " disk " << c.disk);
        // Code 20 comes with a message naming the version to install first. Code 10 refuses a
        // system build that is the same or newer, unless the disk flag is set and the builds are
        // equal. Code 13 refuses major 1 on either side, even over the network.
        EXPECT_EQ(UPDTCheckVersion(&sys, &patch, c.network, c.disk, &result), c.rc);
        EXPECT_EQ(result, c.result);
        if (c.message)
            EXPECT_EQ(ReadFile(kMessageFile), std::string("extramsg=\"") + c.message + "\"\n");
        else
            EXPECT_NE(access(kMessageFile, F_OK), 0);
        // Only an accepted check writes the upgrade line, e.g. "\tUpgrade from version 4.0.2.4000
        // to version 4.1.3.4100\n". A refused check leaves the log empty.
        std::string log = ReadFile(kUpdateLogFile);
        if (c.rc == 0) {
            char line[128];
            snprintf(line, sizeof(line), "\tUpgrade from version %d.%d.2.%d to version %d.1.3.%d\n",
                     c.sysMajor, c.sysMinor, c.sysBuild, c.patchMajor, c.patchBuild);
            EXPECT_NE(log.find(line), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}
