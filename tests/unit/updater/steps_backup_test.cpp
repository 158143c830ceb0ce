// Migrations of backup data and logs: backup sources as folders, ring logs as text logs,
// the event text catalogue they read. Each runs in a root of its own at the real paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "configupdate/steps_tasks.h"
#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "step_env.h"

using testsupport::ReadFile;
using testsupport::SyslogContains;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class BkpConf : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_ROOT(); }
};

// Share lists become folder lists in one rewrite; a section that cannot be converted is
// logged and left, the others are still converted, and the result says so.
TEST_F(BkpConf, SharesBecomeFolders)
{
    const std::string file = "/etc/velmlocalbkp.conf";
    WriteFile(file, "# local backup tasks\n"
                    "[daily]\n\tbkp_shares=\"photo,video\"\n\tdest=\"usb1\"\n"
                    "[none]\n\tbkp_shares=\"\"\n"
                    "[done]\n\tbkp_folders=\"/keep\"\n\tbkp_shares=\"x,y\"\n"
                    "; a comment inside stays\n"
                    "[broken]\n\tdest=\"usb2\"\n"
                    "[last]\n\tbkp_shares=\"a\"\n");
    testsupport::ClearSyslog();
    EXPECT_EQ(ConvertBkpSharesToFolders(file.c_str()), -1);
    EXPECT_TRUE(
        SyslogContains("Fail to convert bkp_share to bkp_folder in /etc/velmlocalbkp.conf"));
    const std::string once = ReadFile(file);
    EXPECT_EQ(once, "# local backup tasks\n"
                    "[daily]\n\tdest=\"usb1\"\n\tbkp_folders=\"/photo:/video\"\n"
                    "[none]\n\tbkp_folders=\"\"\n"
                    "[done]\n\tbkp_folders=\"/keep\"\n"
                    "; a comment inside stays\n"
                    "[broken]\n\tdest=\"usb2\"\n"
                    "[last]\n\tbkp_folders=\"/a\"\n")
        << once;
    // Run again: nothing left to convert, the file stays as it is.
    EXPECT_EQ(ConvertBkpSharesToFolders(file.c_str()), -1); // [broken] still has no source
    EXPECT_EQ(ReadFile(file), once);

    // A list longer than a folder list may be fails like a missing one.
    // 4092 characters plus the leading "/" fit exactly; one more does not.
    WriteFile(file, "[fits]\n\tbkp_shares=\"" + std::string(4092, 'b') +
                        "\"\n[long]\n\tbkp_shares=\"" + std::string(4093, 'a') + "\"\n");
    EXPECT_EQ(ConvertBkpSharesToFolders(file.c_str()), -1);
    EXPECT_NE(ReadFile(file).find("bkp_folders=\"/" + std::string(4092, 'b') + "\""),
              std::string::npos);
    EXPECT_NE(ReadFile(file).find("\tbkp_shares=\"" + std::string(4093, 'a')), std::string::npos);
}

// The step converts each of the three files on its own: a section that cannot be converted
// in one file is logged and does not keep the others from being converted; the result says
// that one failed. A missing file is nothing to convert.
TEST_F(BkpConf, EachFileOnItsOwn)
{
    // The local file: a section with neither key, or no file at all.
    for (const char* local : {"[l]\n\tdest=\"x\"\n", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(local ? local : "no local file");
        unlink("/etc/velmlocalbkp.conf");
        if (local) WriteFile("/etc/velmlocalbkp.conf", local);
        WriteFile("/etc/velmnetbkp.conf", "[n]\n\tbkp_shares=\"docs\"\n[bad]\n\tdest=\"y\"\n");
        WriteFile("/etc/velmnetbkps3.conf", "[s]\n\tbkp_shares=\"a,b\"\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateBkpConf(kTestStepEnv), -1);
        EXPECT_EQ(SyslogContains("Failed to UpdateLocalBkpConf"), local != nullptr);
        EXPECT_TRUE(SyslogContains("Failed to UpdateNetBkpConf"));
        EXPECT_FALSE(SyslogContains("Failed to UpdateS3BkpConf"));
        if (local) {
            EXPECT_EQ(ReadFile("/etc/velmlocalbkp.conf"), local);
        }
        EXPECT_EQ(ReadFile("/etc/velmnetbkp.conf"),
                  "[n]\n\tbkp_folders=\"/docs\"\n[bad]\n\tdest=\"y\"\n");
        EXPECT_EQ(ReadFile("/etc/velmnetbkps3.conf"), "[s]\n\tbkp_folders=\"/a:/b\"\n");
    }
    unlink("/etc/velmlocalbkp.conf");
    WriteFile("/etc/velmnetbkp.conf", "[n]\n\tbkp_shares=\"docs\"\n");
    EXPECT_EQ(UpdateBkpConf(kTestStepEnv), 0);
    EXPECT_EQ(ReadFile("/etc/velmnetbkp.conf"), "[n]\n\tbkp_folders=\"/docs\"\n");
}

// Ring log records, as the old firmware wrote them (little-endian).
struct Record {
    uint16_t level;
    uint32_t time;
    std::string user;
    uint32_t id;
    std::vector<std::string> params; // up to four
};

void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

std::string Encode(const Record& r)
{
    std::string body;
    std::string field0 = "f0";
    std::vector<std::string> params = r.params;
    params.resize(4);
    Put16(body, r.level);
    Put32(body, r.time);
    Put16(body, field0.size());
    Put16(body, r.user.size());
    Put32(body, r.id);
    for (const auto& p : params)
        Put16(body, p.size());
    body += field0 + r.user;
    for (const auto& p : params)
        body += p;
    std::string out;
    Put16(out, body.size() + 2);
    return out + body;
}

// A ring file: header with S and E, then `records` (bytes) from offset 16.
std::string Ring(uint32_t start, uint32_t end, const std::string& records)
{
    std::string out(8, 'h');
    Put32(out, start);
    Put32(out, end);
    return out + records;
}

class LogConvert : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_ROOT();
        setenv("TZ", "UTC", 1);
        tzset();
        fs::create_directories("/usr/velm/velmsdk/texts/enu");
        // Ids of one group (same bits above the low 20) share a section.
        WriteFile("/usr/velm/velmsdk/texts/enu/events",
                  "[11100000]\n11100001=\"Backup @1 started by @2\"\n"
                  "11100002=\"Backup @1 done\"\n"
                  "[11200000]\n11200005=\"Disk @1 failed\"\n11200006=\"\"\n");
        for (const char* name :
             {"velmsys", "velmconn", "velmbackup", "velmcopy", "velmnetbkp", "velmsur"}) {
            unlink((std::string("/var/log/") + name + ".log").c_str());
            unlink((std::string("/var/log/velmlog/") + name + ".log").c_str());
        }
    }
};

const Record kStarted{2, 86400, "admin", 0x11100001, {"job1", "admin"}};
const Record kDone{1, 86401, "admin", 0x11100002, {"job1"}};
const Record kDisk{3, 86402, "SYSTEM", 0x11200005, {"sda"}};
const Record kNoText{1, 86403, "x", 0x11200007, {}};    // no key in its section
const Record kEmptyText{1, 86403, "x", 0x11200006, {}}; // empty text
const Record kNoSection{1, 86403, "x", 0x22200001, {}}; // no section at all

const char* kStartedLine = "warning\t1970/01/02 00:00:00\tadmin:\tBackup job1 started by admin\n";
const char* kDoneLine = "info\t1970/01/02 00:00:01\tadmin:\tBackup job1 done\n";
const char* kDiskLine = "err\t1970/01/02 00:00:02\tSYSTEM:\tDisk sda failed\n";

TEST_F(LogConvert, RingFilesBecomeTextLogs)
{
    std::string a = Encode(kStarted), b = Encode(kDone), c = Encode(kDisk);
    std::string skipped = Encode(kNoText) + Encode(kEmptyText) + Encode(kNoSection);
    uint32_t s = 16;
    struct Case {
        const char* name;
        std::string ring;
        std::string text;
    } cases[] = {
        // Oldest to newest, with records whose event has no text in between.
        {"velmsys", Ring(s, s + a.size() + skipped.size() + b.size(), a + skipped + b + c),
         std::string(kStartedLine) + kDoneLine},
        // Wrapped: from S to the end of the run (a zero length), then from 16 up to E.
        {"velmconn",
         Ring(s + c.size() + 4, s + c.size(), c + "gap!" + a + b + std::string(2, '\0')),
         std::string(kStartedLine) + kDoneLine + kDiskLine},
        // S = E = 16: nothing to convert; an empty text log.
        {"velmbackup", Ring(16, 16, a), ""},
    };
    for (const Case& c : cases)
        WriteFile(std::string("/var/log/") + c.name + ".log", c.ring);
    // An old log that cannot be read as a ring stays for a person to look at.
    WriteFile("/var/log/velmcopy.log", Ring(8, 16, a));

    testsupport::ClearSyslog();
    ASSERT_EQ(UpdateLogConvert(kTestStepEnv), 0);
    struct stat st;
    ASSERT_EQ(stat("/var/log/velmlog", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFile(std::string("/var/log/velmlog/") + c.name + ".log"), c.text);
        EXPECT_FALSE(Exists(std::string("/var/log/") + c.name + ".log"));
        EXPECT_TRUE(SyslogContains(std::string("Log Convert /var/log/") + c.name +
                                   ".log to /var/log/velmlog/" + c.name + ".log"));
    }
    EXPECT_TRUE(Exists("/var/log/velmcopy.log"));
    EXPECT_FALSE(Exists("/var/log/velmlog/velmcopy.log"));
    EXPECT_TRUE(SyslogContains("event 11200007 not found in /usr/velm/velmsdk/texts/enu/events"));
    EXPECT_TRUE(SyslogContains("section 22200000 not found in /usr/velm/velmsdk/texts/enu/events"));

    // Run again: the converted logs are gone, the text logs stay as they are.
    EXPECT_EQ(UpdateLogConvert(kTestStepEnv), 0);
    EXPECT_EQ(ReadFile("/var/log/velmlog/velmsys.log"), cases[0].text);
}

// The old system may write its ring file again between the end of the update and the next
// start-up: a second conversion appends the new records to the text log instead of
// replacing it, writes no record twice (the ring written again may begin with records
// converted before), and replaces the log by rename; a conversion that adds nothing leaves
// the log untouched.
TEST_F(LogConvert, ASecondConversionAppends)
{
    const std::string a = Encode(kStarted), b = Encode(kDone), c = Encode(kDisk);
    const std::string log = "/var/log/velmlog/velmsys.log", ring = "/var/log/velmsys.log";
    const std::string ab = std::string(kStartedLine) + kDoneLine;
    struct Case {
        const char* what;
        std::string records; // of the ring written again
        std::string text;    // of the text log afterwards
    } cases[] = {
        {"overlapping", b + c, ab + kDiskLine},
        {"all new", c + a, ab + kDiskLine + kStartedLine},
        {"only known", a + b, ab},
        {"the same again", b, ab},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        unlink(log.c_str());
        WriteFile(ring, Ring(16, 16 + (a + b).size(), a + b));
        ASSERT_EQ(UpdateLogConvert(kTestStepEnv), 0);
        ASSERT_EQ(ReadFile(log), ab);
        struct stat before {};
        stat(log.c_str(), &before);
        WriteFile(ring, Ring(16, 16 + k.records.size(), k.records));
        ASSERT_EQ(UpdateLogConvert(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(log), k.text);
        EXPECT_FALSE(Exists(ring));
        struct stat after {};
        stat(log.c_str(), &after);
        EXPECT_EQ(after.st_ino == before.st_ino, k.text == ab);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
    }
}

// Fields are copied only when they fit in the record, and a line feed in a field cannot
// start a forged line.
TEST_F(LogConvert, RecordFields)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    Record forged = kStarted;
    forged.user = "ad\nmin";
    forged.params = {"job\n1", "err\t1970/01/01 00:00:00\tadmin:\tfake"};
    std::string rec = Encode(forged);
    ConvertLogRecord(out, reinterpret_cast<const unsigned char*>(rec.data()) + 2, rec.size() - 2);
    std::string good = Encode(kDone);
    // A body one byte short of its last field, and one shorter than the fixed part.
    ConvertLogRecord(out, reinterpret_cast<const unsigned char*>(good.data()) + 2, good.size() - 3);
    ConvertLogRecord(out, reinterpret_cast<const unsigned char*>(good.data()) + 2, 21);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    EXPECT_EQ(text, "warning\t1970/01/02 00:00:00\tad min:\tBackup job 1 started by err "
                    "1970/01/01 00:00:00 admin: fake\n");
}

// A parameter's own "@n" is not replaced again; the catalogue is read again after it changed.
TEST_F(LogConvert, Catalogue)
{
    const char* params[4] = {"@2", "x", nullptr, nullptr};
    char* text = nullptr;
    ASSERT_GT(VELMEventTextGet("enu", 0x11100001, params, &text), 0);
    EXPECT_STREQ(text, "Backup @2 started by x");
    free(text);
    WriteFile("/usr/velm/velmsdk/texts/enu/events",
              "[11100000]\n11100001=\"Changed @1 text, longer than before\"\n");
    ASSERT_GT(VELMEventTextGet("enu", 0x11100001, params, &text), 0);
    EXPECT_STREQ(text, "Changed @2 text, longer than before");
    free(text);
    EXPECT_EQ(VELMEventTextGet("../enu", 0x11100001, params, &text), -1);
}

} // namespace
