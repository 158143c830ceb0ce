// Shared folders in the share database, the volume of a path, and the recycle-bin upgrade.
// The database has a fixed path, so these tests run in a private root.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "helpers/record_db.h"
#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class ShareTest : public ::testing::Test {
  protected:
    // Runs `body` in a root of its own (with an empty share database).
    static void InRoot(const std::function<void()>& body) { testsupport::InPrivateRoot(body); }

    static void Add(const char* name, const char* path, int recycleBin = 0)
    {
        VELMSHARE share{};
        snprintf(share.name, sizeof share.name, "%s", name);
        snprintf(share.path, sizeof share.path, "%s", path);
        share.recycleBin = recycleBin;
        ASSERT_EQ(VELMShareSet(&share), 1) << name;
    }

    static std::vector<std::string> Names()
    {
        PSZLIST list = VLIBCSzListAlloc(0);
        std::vector<std::string> out;
        EXPECT_GE(VELMShareEnum(&list), 0);
        for (int i = 0; i < list->count; ++i)
            out.emplace_back(list->items[i]);
        VLIBCSzListFree(list);
        return out;
    }

    static int RecycleBin(const char* name)
    {
        VELMSHARE share{};
        return VELMShareGet(name, &share) == 1 ? share.recycleBin : -1;
    }
};

TEST_F(ShareTest, CreateFindEnumerateRemove)
{
    InRoot([&] {
        EXPECT_EQ(Names(), std::vector<std::string>{}); // no database: no shares
        VELMSHARE share{};
        EXPECT_EQ(VELMShareGet("docs", &share), 0);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);

        Add("video", "/volume1/video");
        Add("Docs", "/volume1/docs");
        Add("usbshare1", "/volumeUSB1/usbshare");
        EXPECT_EQ(Names(), (std::vector<std::string>{"Docs", "usbshare1", "video"}));

        ASSERT_EQ(VELMShareGet("DOCS", &share), 1); // names compare without case
        EXPECT_STREQ(share.name, "Docs");
        EXPECT_STREQ(share.path, "/volume1/docs");
        EXPECT_EQ(share.recycleBin, 0);
        char path[16];
        EXPECT_EQ(VELMSharePathGet("docs", path, sizeof path), 14);
        EXPECT_STREQ(path, "/volume1/docs");
        EXPECT_EQ(VELMSharePathGet("docs", path, 5), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);

        Add("docs", "/volume1/documents"); // same share, new path
        EXPECT_EQ(Names().size(), 3u);
        EXPECT_EQ(VELMShareRemove("video"), 1);
        EXPECT_EQ(VELMShareRemove("video"), 0);
        EXPECT_EQ(Names(), (std::vector<std::string>{"docs", "usbshare1"}));

        // The database is a Berkeley DB hash file that its own dump tool reads.
        const std::string dump = "/tmp/share-dump.txt";
        ASSERT_EQ(system(("db5.3_dump -p " VELM_SHARE_DB " > " + dump).c_str()), 0);
        const std::string text = ReadFile(dump);
        EXPECT_NE(text.find("type=hash"), std::string::npos);
        EXPECT_NE(text.find("DOCS"), std::string::npos);
        EXPECT_NE(text.find("path=/volume1/documents"), std::string::npos);
    });
}

TEST_F(ShareTest, BadNamesAndAnUnreadableDatabase)
{
    InRoot([&] {
        VELMSHARE share{};
        for (const char* name : {"", "a/b", "a=b", "tab\there"}) {
            snprintf(share.name, sizeof share.name, "%s", name);
            strcpy(share.path, "/volume1/x");
            EXPECT_EQ(VELMShareSet(&share), -1) << name;
            EXPECT_EQ(VELMShareGet(name, &share), 0) << name; // no share can have that name
        }
        strcpy(share.name, "x");
        strcpy(share.path, "volume1/x");
        EXPECT_EQ(VELMShareSet(&share), -1); // relative path

        // A database that cannot be opened is a failure, never "no such share".
        std::filesystem::create_directories(VELM_SHARE_DB);
        EXPECT_EQ(VELMShareGet("docs", &share), -1);
        EXPECT_NE(VLIBCErrGet(), VLIBC_ERR_NOT_FOUND);
        PSZLIST list = VLIBCSzListAlloc(0);
        EXPECT_EQ(VELMShareEnum(&list), -1);
        VLIBCSzListFree(list);
    });
}

TEST(ShareVolumePath, Table)
{
    struct {
        const char* path;
        int result;
        const char* volume;
    } cases[] = {
        {"/volume1/docs/2013", 9, "/volume1"},
        {"/volume1", 9, "/volume1"},
        {"/volumeUSB2/usbshare", 12, "/volumeUSB2"},
        {"/volumeX3/a", 10, "/volumeX3"},
        {"/volume1a/docs", 0, ""},
        {"/home/docs", 0, ""},
        {"volume1/docs", 0, ""},
    };
    for (const auto& c : cases) {
        char buffer[32] = "";
        EXPECT_EQ(VELMShareVolumePathGet(c.path, buffer, sizeof buffer), c.result) << c.path;
        EXPECT_STREQ(buffer, c.volume) << c.path;
    }
    char small[4];
    EXPECT_EQ(VELMShareVolumePathGet("/volume1/x", small, sizeof small), -1);
}

TEST_F(ShareTest, RecycleBinUpgrade)
{
    InRoot([&] {
        struct {
            const char* info; // /etc/velminfo.conf
            bool home;        // the appliance has a "home" share
            int enabled;      // recycle bin of every share afterwards
        } cases[] = {
            {"a=1\ncifs_recycle_bin_enabled=\"yes\"\nb=2\n", true, 1},
            {"cifs_recycle_bin_enabled=YES\n", false, 1},
            {"cifs_recycle_bin_enabled=\"no\"\n", true, 0},
            {"a=1\n", true, 0},
        };
        for (const auto& c : cases) {
            std::filesystem::remove(VELM_SHARE_DB);
            Add("docs", "/volume1/docs");
            Add("video", "/volume1/video");
            if (c.home) Add("home", "/volume1/homes");
            WriteFile("/etc/velminfo.conf", c.info);
            EXPECT_EQ(VELMRecycleBinUpgrade(), 0) << c.info;
            EXPECT_EQ(RecycleBin("docs"), c.enabled) << c.info;
            EXPECT_EQ(RecycleBin("video"), c.enabled) << c.info;
            if (c.home) {
                EXPECT_EQ(RecycleBin("home"), c.enabled) << c.info;
            }
            std::string after = ReadFile("/etc/velminfo.conf");
            EXPECT_EQ(after.find("cifs_recycle_bin_enabled"), std::string::npos) << c.info;
            EXPECT_EQ(VELMRecycleBinUpgrade(), 0); // again: nothing left to do
        }

        // A share record that cannot be read stops the upgrade and keeps the switch, so the
        // next run completes it.
        std::filesystem::remove(VELM_SHARE_DB);
        Add("docs", "/volume1/docs");
        {
            velm::base::RecordDb db;
            ASSERT_TRUE(db.open(VELM_SHARE_DB));
            ASSERT_TRUE(db.put("BROKEN", "xx", 2));
        }
        WriteFile("/etc/velminfo.conf", "cifs_recycle_bin_enabled=\"yes\"\n");
        EXPECT_EQ(VELMRecycleBinUpgrade(), -1);
        EXPECT_EQ(ReadFile("/etc/velminfo.conf"), "cifs_recycle_bin_enabled=\"yes\"\n");
    });
}

} // namespace
