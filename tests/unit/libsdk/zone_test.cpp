// The time zone: the POSIX rule of zone files, and setting the zone so that the C library
// reads the same local time from "/etc/localtime" and from the rule of "/etc/TZ".
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc_err.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Full path of a named zone file under VELM_ZONE_DATA_DIR, the directory that VELMZoneSet installs
// zones from.
std::string Zone(const std::string& name)
{
    return std::string(VELM_ZONE_DATA_DIR) + "/" + name;
}

// Local time of `when` under the TZ value `tz` ("" leaves TZ unset: /etc/localtime).
std::string LocalTime(const char* tz, time_t when)
{
    // An unset TZ makes the C library fall back to /etc/localtime. That lets LocalTime("") read
    // the installed file, and tzset makes the library reread TZ before the conversion.
    if (*tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
    struct tm tm {};
    localtime_r(&when, &tm);
    char text[64];
    // "%F %T %Z %z" gives date, time, abbreviation and offset, so two results are equal only if
    // all four agree.
    strftime(text, sizeof(text), "%F %T %Z %z", &tm);
    return text;
}

} // namespace

// VELMZoneRuleGet returns the POSIX rule from the footer of a zone file, and its result is the
// rule's length without the terminator. For example, the Berlin rule has 26 characters, so the
// 5-byte buffer below fails with VLIBC_ERR_BUFFER_TOO_SMALL.
TEST(ZoneRuleGet, RulesOfZoneFilesAndBadFiles)
{
    char rule[64];
    struct {
        const char* zone;
        const char* rule;
    } zones[] = {
        {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"UTC", "UTC0"},
        {"Asia/Kolkata", "IST-5:30"},
    };
    for (const auto& z : zones) {
        EXPECT_EQ(VELMZoneRuleGet(Zone(z.zone).c_str(), rule, sizeof(rule)),
                  static_cast<int>(strlen(z.rule)))
            << z.zone;
        EXPECT_STREQ(rule, z.rule);
    }
    EXPECT_EQ(VELMZoneRuleGet(Zone("Europe/Berlin").c_str(), rule, 5), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);

    TempDir dir;
    const std::string berlin = ReadFile(Zone("Europe/Berlin"));
    std::string v1 = berlin;
    // Byte 4 of a zone file is the version after the four-byte magic. Zero marks version 1, a
    // format with no footer rule to return.
    v1[4] = '\0';
    struct {
        const char* name;
        std::string content;
    } bad[] = {
        {"text", "not a zone file\n"},
        {"truncated", berlin.substr(0, berlin.size() / 2)},
        {"version1", v1},
        {"nofooter", berlin.substr(0, berlin.rfind('\n', berlin.size() - 2))},
        {"empty", ""},
    };
    for (const auto& b : bad) {
        WriteFile(dir.file(b.name), b.content);
        EXPECT_EQ(VELMZoneRuleGet(dir.file(b.name).c_str(), rule, sizeof(rule)), -1) << b.name;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT) << b.name;
    }
    // Every cut of a zone file is refused: the reader never looks past the data it has.
    for (size_t size = 0; size < berlin.size(); ++size) {
        // Every length from 0 up to one byte short of the whole file is tried, so even a file
        // missing only its final newline must be refused.
        WriteFile(dir.file("cut"), berlin.substr(0, size));
        EXPECT_EQ(VELMZoneRuleGet(dir.file("cut").c_str(), rule, sizeof(rule)), -1) << size;
    }
    // A missing file fails with VLIBC_ERR_OPEN_FAILED rather than VLIBC_ERR_INVALID_ARGUMENT,
    // which tells absence apart from bad content.
    EXPECT_EQ(VELMZoneRuleGet(dir.file("missing").c_str(), rule, sizeof(rule)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
}

// Per the checks that follow, VELMZoneSet writes the rule plus a newline to /etc/TZ and copies the
// zone file to /etc/localtime as a regular file with mode 0644. lstat makes a symlink fail that
// check. It also records the name for VELMZoneGet.
TEST(ZoneSet, InstallsLocaltimeAndRuleThatGiveTheZonesLocalTime)
{
    testsupport::InPrivateRoot([] {
        EXPECT_EQ(VELMZoneSet("Europe/Berlin"), 0);
        EXPECT_EQ(ReadFile("/etc/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
        EXPECT_EQ(ReadFile("/etc/localtime"), ReadFile(Zone("Europe/Berlin")));
        struct stat st {};
        EXPECT_TRUE(lstat("/etc/localtime", &st) == 0 && S_ISREG(st.st_mode) &&
                    (st.st_mode & 07777) == 0644);
        char name[256] = "";
        EXPECT_TRUE(VELMZoneGet(name, sizeof(name), nullptr) == 0 &&
                    std::string(name) == "Europe/Berlin");

        // Winter, summer, the days of both changes, and a date past the zone's transitions
        // table, where only the rule speaks.
        const std::string rule = ReadFile("/etc/TZ").substr(0, ReadFile("/etc/TZ").size() - 1);
        // Each moment is converted three ways: from the named zone file (":" names a zone file),
        // from /etc/localtime, and from the bare rule. All three must agree.
        for (long long when :
             {1704067200LL, 1719792000LL, 1711846800LL, 1729990800LL, 4102444800LL}) {
            // 4102444800 is larger than 2147483647, the largest 32-bit time_t, so on such systems
            // that moment is skipped instead of being truncated.
            if (static_cast<time_t>(when) != when) continue; // a 32-bit time_t ends in 2038
            std::string zone = LocalTime(":Europe/Berlin", when);
            EXPECT_EQ(LocalTime("", when), zone);
            EXPECT_EQ(LocalTime(rule.c_str(), when), zone);
        }

        // The same zone again (as every start-up sets it) writes nothing.
        struct stat localtime {
        }, tz{}, info{};
        // The inodes are recorded before the second call. A file replaced by a new one would show
        // a new inode, so equal inodes mean nothing was swapped in.
        ASSERT_EQ(stat("/etc/localtime", &localtime), 0);
        ASSERT_EQ(stat("/etc/TZ", &tz), 0);
        ASSERT_EQ(stat("/etc/velminfo.conf", &info), 0);
        EXPECT_EQ(VELMZoneSet("Europe/Berlin"), 0);
        for (auto [path, was] : {std::pair{"/etc/localtime", localtime}, std::pair{"/etc/TZ", tz},
                                 std::pair{"/etc/velminfo.conf", info}}) {
            ASSERT_EQ(stat(path, &st), 0);
            EXPECT_EQ(st.st_ino, was.st_ino) << path << " rewritten";
        }

        // Another zone replaces both files and the setting.
        EXPECT_EQ(VELMZoneSet("Asia/Kolkata"), 0);
        // The rule's offset is negated under the POSIX convention: "IST-5:30" is five and a half
        // hours ahead of UTC, which strftime shows as +0530.
        EXPECT_EQ(ReadFile("/etc/TZ"), "IST-5:30\n");
        EXPECT_EQ(LocalTime("", 1704067200L), "2024-01-01 05:30:00 IST +0530");
        EXPECT_TRUE(VELMZoneGet(name, sizeof(name), nullptr) == 0 &&
                    std::string(name) == "Asia/Kolkata");
    });
}

// Names with "..", "." or empty components, absolute paths, directories, unknown zones, control
// characters, shell characters and non-zone files in the data directory are all refused with
// VLIBC_ERR_INVALID_ARGUMENT. The UTC files written first must stay as they were.
TEST(ZoneSet, RefusesNamesOutsideTheZoneDataAndLeavesFilesAlone)
{
    testsupport::InPrivateRoot([] {
        EXPECT_EQ(VELMZoneSet("UTC"), 0);
        const std::string localtime = ReadFile("/etc/localtime");
        for (const char* name :
             {"", "/etc/passwd", "../../../etc/passwd", "Europe/../UTC", "./UTC", "Europe//Berlin",
              "Europe", "Nowhere/Zone", "Europe/Berlin\n", "UTC;reboot", "zone.tab"}) {
            EXPECT_EQ(VELMZoneSet(name), -1);
            EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        }
        EXPECT_EQ(VELMZoneSet(nullptr), -1);
        EXPECT_EQ(ReadFile("/etc/localtime"), localtime);
        EXPECT_EQ(ReadFile("/etc/TZ"), "UTC0\n");
    });
}

// VELMZoneGet reads the timezone key from /etc/velminfo.conf. A missing file gives
// VLIBC_ERR_OPEN_FAILED, a missing key gives VLIBC_ERR_NOT_FOUND, and an empty value is also -1.
TEST(ZoneGet, TooSmallBufferReportsTheSizeNeeded)
{
    testsupport::InPrivateRoot([] {
        char name[8] = "";
        int needed = 0;
        unlink("/etc/velminfo.conf");
        EXPECT_EQ(VELMZoneGet(name, sizeof(name), &needed), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
        WriteFile("/etc/velminfo.conf", "hostname=\"box\"\n");
        EXPECT_EQ(VELMZoneGet(name, sizeof(name), &needed), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
        WriteFile("/etc/velminfo.conf", "timezone=\"\"\n");
        EXPECT_EQ(VELMZoneGet(name, sizeof(name), &needed), -1);
        WriteFile("/etc/velminfo.conf", "timezone=\"America/Argentina/Buenos_Aires\"\n");
        EXPECT_EQ(VELMZoneGet(name, sizeof(name), &needed), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
        // "America/Argentina/Buenos_Aires" has 30 characters, so the needed size is 31 with the
        // terminator. The 8-byte buffer is left empty rather than truncated.
        EXPECT_EQ(needed, 31);
        EXPECT_TRUE(std::string(name).empty());
    });
}
