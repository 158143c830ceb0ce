// Migrations that look at shared folders: the destination kind of LUN backup tasks and the
// metadata markers of folder-based backups. Run in a root of their own, with the shares in
// the appliance's share database.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "configupdate/steps_tasks.h"
#include "private_root.h"
#include "test_support.h"
#include "velm_share.h"
#include "step_env.h"

using testsupport::ReadFile;
using testsupport::SyslogContains;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

// Name and path are copied with snprintf, which cuts them to the field sizes and always terminates
// them. VELMShareSet must return 1. The ASSERT only leaves this helper, not the calling test.
void AddShare(const char* name, const char* path)
{
    VELMSHARE share{};
    snprintf(share.name, sizeof share.name, "%s", name);
    snprintf(share.path, sizeof share.path, "%s", path);
    ASSERT_EQ(VELMShareSet(&share), 1) << name;
}

class Shares : public ::testing::Test {
  protected:
    // Runs `body` in a root of its own (with an empty share database).
    static void InRoot(const std::function<void()>& body)
    {
        testsupport::InPrivateRoot([&] {
            // The LUN backup task file lives in this directory, so tests can write it without
            // creating the path first.
            fs::create_directories("/usr/velm/etc/lunbkp");
            body();
        });
    }
};

// A numeric dest_type of 1 becomes network. A 0 becomes internal for a share under /volume1, and
// external for a share on /volumeUSB1 or a share that is not found. Unparsable volumes, full paths
// without a slash, and named types stay as they are. Problems are logged per section and the step
// still returns 0.
TEST_F(Shares, LunBackupDestinationKinds)
{
    InRoot([&] {
        AddShare("docs", "/volume1/docs");
        AddShare("usbshare", "/volumeUSB1/usbshare");
        AddShare("odd", "/mnt/odd");
        const std::string file = "/usr/velm/etc/lunbkp/lunbkptask.conf";
        WriteFile(file, "# LUN backup tasks\n"
                        "[net]\n\tdest_type=1\n\tbkp_ip=10.0.0.2\n"
                        "[internal]\n\tfull_path=docs/lun\n\tdest_type=0\n"
                        "[usb]\n\tdest_type=\"0\"\n\tfull_path=\"usbshare/x\"\n"
                        "[gone]\n\tdest_type=0\n\tfull_path=gone/x\n"
                        "[unknown volume]\n\tdest_type=0\n\tfull_path=odd/x\n"
                        "[no share]\n\tdest_type=0\n\tfull_path=noslash\n"
                        "[new form]\n\tdest_type=network\n"
                        "[no type]\n\tfull_path=docs/y\n");
        testsupport::ClearSyslog();
        ASSERT_EQ(UpdateLunBkpDestType(kTestStepEnv), 0);
        const std::string once = ReadFile(file);
        EXPECT_EQ(once, "# LUN backup tasks\n"
                        "[net]\n\tdest_type=network\n\tbkp_ip=10.0.0.2\n"
                        "[internal]\n\tfull_path=docs/lun\n\tdest_type=internal\n"
                        "[usb]\n\tdest_type=external\n\tfull_path=\"usbshare/x\"\n"
                        "[gone]\n\tdest_type=external\n\tfull_path=gone/x\n"
                        "[unknown volume]\n\tdest_type=0\n\tfull_path=odd/x\n"
                        "[no share]\n\tdest_type=0\n\tfull_path=noslash\n"
                        "[new form]\n\tdest_type=network\n"
                        "[no type]\n\tfull_path=docs/y\n");
        EXPECT_TRUE(SyslogContains("failed to get share, assume share is external device"));
        EXPECT_TRUE(SyslogContains("fail to parse volume infomation"));
        EXPECT_TRUE(SyslogContains("unable to get share name"));
        EXPECT_TRUE(SyslogContains("illegal value for dest_type"));
        EXPECT_TRUE(SyslogContains("failed to get the dest type of section \"no type\""));
        // A second run must leave the already converted file byte for byte.
        ASSERT_EQ(UpdateLunBkpDestType(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(file), once);

        unlink(file.c_str());
        // A missing task file means there are no tasks, which counts as success. An empty file
        // counts as failure.
        EXPECT_EQ(UpdateLunBkpDestType(kTestStepEnv), 0); // no LUN tasks
        WriteFile(file, "");
        EXPECT_EQ(UpdateLunBkpDestType(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("failed to enum LUN backup task"));
    });
}

// An archive database listing `paths`, at `dest`/@app, with the info file beside it.
void MakeArchive(const std::string& dest, const std::vector<std::string>& paths)
{
    // The empty velmbkpinfo.db beside @app marks the folder as a backup destination; a folder
    // without it is skipped.
    fs::create_directories(dest + "/@app");
    WriteFile(dest + "/velmbkpinfo.db", "");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dest + "/@app/_Velm_NetShareArchive.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "create table share_archive_tb (path text, extra int);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    for (const std::string& path : paths) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "insert into share_archive_tb values (?, 1);", -1, &stmt, nullptr);
        // SQLITE_TRANSIENT makes SQLite copy the text before `path` goes out of scope.
        sqlite3_bind_text(stmt, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

// lstat reports a symlink as a link rather than its target. A missing path yields 0, so tests can
// compare absence with 0u.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Each archived path below a share's top folder gets a regular .MetaUpdate marker with mode 0777
// in its copy under the destination. The share's top folder itself, paths climbing out with "..",
// and folders reached through a symlinked directory get none. A symlinked marker's target keeps
// its mode and contents.
TEST_F(Shares, FolderBackupMarkers)
{
    InRoot([&] {
        fs::remove_all("/volume1");
        AddShare("backup", "/volume1/backup");
        // This share's folder is never created, so opening it fails and is logged, yet the step
        // still returns 0.
        AddShare("missing", "/volume1/missing"); // its folder does not exist: skipped
        const std::string dest = "/volume1/backup/dest";
        MakeArchive(dest, {"/volume1/docs/2013", "/volume1/docs", "/volume1/docs/2014/a",
                           "/volume1/photo/x", "/volume1/docs/../../etc", "/volume1/video/clip"});
        fs::create_directories(dest + "/docs/2013");
        fs::create_directories(dest + "/docs/2014/a");
        // Planted by a user of the share: a link for a folder and a link for the marker.
        WriteFile("/etc/victim", "secret\n");
        chmod("/etc/victim", 0600);
        fs::create_directories("/etc/x");
        fs::create_directory_symlink("/etc", dest + "/photo");
        fs::create_directories(dest + "/video/clip");
        fs::create_symlink("/etc/victim", dest + "/video/clip/.MetaUpdate");
        // Not a destination: no info file.
        fs::create_directories("/volume1/backup/other/@app");

        testsupport::ClearSyslog();
        ASSERT_EQ(UpdateFolderBkpMeta(kTestStepEnv), 0);
        EXPECT_EQ(ModeOf(dest + "/docs/2013/.MetaUpdate"), S_IFREG | 0777);
        EXPECT_EQ(ModeOf(dest + "/docs/2014/a/.MetaUpdate"), S_IFREG | 0777);
        EXPECT_EQ(ModeOf(dest + "/docs/.MetaUpdate"), 0u); // a whole shared folder
        EXPECT_EQ(ModeOf("/etc/x/.MetaUpdate"), 0u);
        EXPECT_EQ(ModeOf("/etc/.MetaUpdate"), 0u);
        EXPECT_EQ(ModeOf("/etc/victim"), S_IFREG | 0600);
        EXPECT_EQ(ReadFile("/etc/victim"), "secret\n");
        EXPECT_TRUE(SyslogContains("Fail to mark folder base backup"));
        EXPECT_TRUE(SyslogContains("Fail to open folder (/volume1/missing)"));

        // Run again: the markers stay as they are.
        ASSERT_EQ(UpdateFolderBkpMeta(kTestStepEnv), 0);
        EXPECT_EQ(ModeOf(dest + "/docs/2013/.MetaUpdate"), S_IFREG | 0777);

        // MarkFolderBkp is called directly. A null share path is refused, and a path under no
        // known share fails its share lookup.
        EXPECT_EQ(MarkFolderBkp(nullptr, "dest", "/volume1/docs/2013"), -1);
        EXPECT_TRUE(SyslogContains("Invalid parameter"));
        EXPECT_EQ(MarkFolderBkp("/volume1/backup", "dest", "/nowhere/docs/2013"), -1);
        EXPECT_TRUE(SyslogContains("Fail to invoke VELMShareNamePathGet()"));
    });
}

// What stands at the marker's name before: only a regular file with one link is kept as the
// marker, as it is (not opened, no mode given); anything else is replaced by a new marker
// through the directory, so a file elsewhere never becomes world-writable; a directory there
// stays and the marker fails.
TEST_F(Shares, MarkerInPlaceOfOtherEntries)
{
    InRoot([&] {
        fs::remove_all("/volume1");
        AddShare("backup", "/volume1/backup");
        const std::string dest = "/volume1/backup/dest/docs/";
        const std::string victim = "/volume1/backup/victim";
        struct Case {
            const char* folder;
            void (*plant)(const std::string& marker, const std::string& victim);
            int result;
            mode_t mode; // of the marker afterwards
        } cases[] = {
            {"hardlink",
             [](const std::string& m, const std::string& v) { link(v.c_str(), m.c_str()); }, 0,
             S_IFREG | 0777},
            {"symlink",
             [](const std::string& m, const std::string& v) { symlink(v.c_str(), m.c_str()); }, 0,
             S_IFREG | 0777},
            {"fifo", [](const std::string& m, const std::string&) { mkfifo(m.c_str(), 0666); }, 0,
             S_IFREG | 0777},
            {"earlier", [](const std::string& m, const std::string&) { WriteFile(m, ""); }, 0,
             S_IFREG | 0644},
            {"dir", [](const std::string& m, const std::string&) { fs::create_directory(m); }, -1,
             S_IFDIR | 0755},
            {"none", [](const std::string&, const std::string&) {}, 0, S_IFREG | 0777},
        };
        // The cases share one destination folder tree, and each uses a folder named after itself.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.folder);
            const std::string marker = dest + c.folder + "/.MetaUpdate";
            fs::create_directories(dest + c.folder);
            WriteFile(victim, "secret\n");
            chmod(victim.c_str(), 0600);
            // Under umask 022, creation alone cannot give 0777, so a marker with that mode had its
            // mode set explicitly. The "earlier" file and the "dir" directory get the masked 0644
            // and 0755.
            umask(022);
            c.plant(marker, victim);
            // The inode before the call lets the "earlier" case prove its file was kept in place
            // rather than replaced.
            struct stat before {};
            lstat(marker.c_str(), &before);
            EXPECT_EQ(MarkFolderBkp("/volume1/backup", "dest",
                                    (std::string("/volume1/docs/") + c.folder).c_str()),
                      c.result);
            EXPECT_EQ(ModeOf(marker), c.mode);
            // The victim keeps mode 0600 and its contents in every case. This includes the
            // hardlink case, where the marker shared the victim's inode before the call.
            EXPECT_EQ(ModeOf(victim), S_IFREG | 0600);
            EXPECT_EQ(ReadFile(victim), "secret\n");
            struct stat after {};
            lstat(marker.c_str(), &after);
            if (std::string(c.folder) == "earlier") {
                EXPECT_EQ(after.st_ino, before.st_ino);
            }
            // A link count of 1 shows the marker no longer shares an inode with the victim.
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(after.st_nlink, 1u);
            }
            // The victim is removed so the next case starts with a fresh file and a link count of
            // 1.
            fs::remove(victim);
        }
    });
}

} // namespace
