// Migration steps of system settings, run in a private root on the fixed paths they serve,
// with their files handed to the programs that read them (dash, testparm).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "configupdate/step_record.h"
#include "configupdate/steps_settings.h"
#include "private_root.h"
#include "test_support.h"
#include "step_env.h"

using namespace settings_steps;

using testsupport::DashValue;
using testsupport::InPrivateRoot;
using testsupport::Put;
using testsupport::ReadFile;
using testsupport::Shell;
using testsupport::SyslogContains;

namespace {

// access with F_OK reports only whether the path resolves, so a dangling symlink counts as absent.
bool Exists(const char* path)
{
    return access(path, F_OK) == 0;
}

// remove_all deletes a file or a whole directory tree and returns without error when nothing is
// there, so cases can call it without checking first.
void Remove(const char* path)
{
    std::filesystem::remove_all(path);
}

} // namespace

// The 'configured' flag is forced to no unless a regular installer marker file exists at the root;
// a directory named like the web marker counts for nothing. The group marker alone is enough, as
// the third case shows.
TEST(MigrateSetConfigureToNo, InstallerMarkersKeepTheSetup)
{
    InPrivateRoot([] {
        struct {
            const char* name;
            bool webFile, grFile, webDir;
            std::string expected;
        } cases[] = {
            {"no marker", false, false, false, "no"},
            {"web installer", true, false, false, "yes"},
            {"group installer, web marker a directory", false, true, true, "yes"},
            {"web marker only a directory", false, false, true, "no"},
        };
        // All cases share one private root, so every iteration rebuilds both markers and the info
        // file from scratch.
        for (const auto& c : cases) {
            // Without these removals, a marker from an earlier case would leak into the next one.
            Remove("/.WEBINST_OK");
            Remove("/.GRINST_OK");
            if (c.webFile) Put("/.WEBINST_OK", "");
            if (c.grFile) Put("/.GRINST_OK", "");
            // No case sets both webFile and webDir, so this never meets an existing file at that
            // path.
            if (c.webDir) std::filesystem::create_directory("/.WEBINST_OK");
            // Each case starts from "yes", so the expected value shows whether the step changed
            // it.
            Put(kInfoFile, "configured=\"yes\"\n");
            // The syslog is cleared in every iteration, so the check after the loop sees only the
            // last case, "web marker only a directory", which is one that sets the flag to no.
            testsupport::ClearSyslog();
            EXPECT_EQ(MigrateSetConfigureToNo(kTestStepEnv), 0) << c.name;
            EXPECT_EQ(DashValue(kInfoFile, "configured"), c.expected) << c.name;
        }
        EXPECT_TRUE(SyslogContains("[MigrateSetConfigureToNo] Success to set 'configured' of "
                                   "/etc/velminfo.conf to no"));
    });
}

// maxlanport is taken from the defaults file into the live file, in place: "1" becomes "2" and
// hostname keeps its position. A defaults file without the key gives -1.
TEST(MigrateCheckInfoMaxLanPort, CopiesTheDefaultOrFails)
{
    InPrivateRoot([] {
        Put(kInfoDefaultsFile, "maxlanport=\"2\"\n");
        Put(kInfoFile, "maxlanport=\"1\"\nhostname=\"box\"\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(MigrateCheckInfoMaxLanPort(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kInfoFile), "maxlanport=\"2\"\nhostname=\"box\"\n");
        EXPECT_TRUE(SyslogContains("[MigrateCheckInfoMaxLanPort] Success !"));

        Put(kInfoDefaultsFile, "other=\"1\"\n");
        testsupport::ClearSyslog();
        // The defaults file now lacks maxlanport, so the step fails and logs the errno prefix
        // checked below.
        EXPECT_EQ(MigrateCheckInfoMaxLanPort(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("[MigrateCheckInfoMaxLanPort] failed to get maxlanport from "
                                   "/etc.defaults/velminfo.conf errno=[0x2000 "));
        EXPECT_TRUE(SyslogContains("[MigrateCheckInfoMaxLanPort] Failed !"));
        // The live file still holds "2" from the first half, so the failed run wrote nothing over
        // it.
        EXPECT_EQ(DashValue(kInfoFile, "maxlanport"), "2");
    });
}

// Both sata keys are dropped only when the defaults file is readable and has no
// sata_deep_sleep_en. A model that does have it, or a missing defaults file, leaves the live file
// untouched, and every case returns 0.
TEST(MigrateRemoveSataDeepSleep, RemovesOnlyWhenTheModelHasNone)
{
    InPrivateRoot([] {
        const std::string live =
            "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"20\"\nhostname=\"box\"\n";
        struct {
            const char* name;
            const char* defaults; // nullptr: no defaults file
            std::string expected;
        } cases[] = {
            {"model has deep sleep", "sata_deep_sleep_en=\"no\"\n", live},
            {"model without deep sleep", "maxdisks=\"2\"\n", "hostname=\"box\"\n"},
            {"defaults unreadable", nullptr, live},
        };
        for (const auto& c : cases) {
            // The defaults file is removed each time, so the nullptr case really has none.
            Remove(kInfoDefaultsFile);
            if (c.defaults) Put(kInfoDefaultsFile, c.defaults);
            Put(kInfoFile, live);
            EXPECT_EQ(MigrateRemoveSataDeepSleep(kTestStepEnv), 0) << c.name;
            EXPECT_EQ(ReadFile(kInfoFile), c.expected) << c.name;
        }
    });
}

// The key goes from both the defaults and the live smb.conf while the other [global] and [share]
// lines remain. testparm must still parse each result with exit status 0.
TEST(MigrateRemoveSmbMaxProtocol, RemovesTheKeyFromBothFiles)
{
    InPrivateRoot([] {
        const std::string withKey = "[global]\n\tworkgroup=WORKGROUP\n\tmax protocol=SMB2\n"
                                    "[share]\n\tpath=/volume1/share\n";
        Put(kSmbDefaultsConf, withKey);
        Put(kSmbConf, withKey);
        EXPECT_EQ(MigrateRemoveSmbMaxProtocol(kTestStepEnv), 0);
        for (const char* file : {kSmbDefaultsConf, kSmbConf}) {
            const std::string text = ReadFile(file);
            EXPECT_EQ(text.find("max protocol"), std::string::npos) << file;
            EXPECT_NE(text.find("workgroup=WORKGROUP"), std::string::npos) << file;
            EXPECT_NE(text.find("path=/volume1/share"), std::string::npos) << file;
            int status = -1;
            // testparm -s prints the parsed configuration without prompting. Its exit status is
            // captured to show the edited file is still valid.
            const std::string parsed =
                Shell(std::string("/usr/bin/testparm -s ") + file + " 2>/dev/null", &status);
            EXPECT_EQ(status, 0) << file;
            EXPECT_NE(parsed.find("[share]"), std::string::npos) << file;
            EXPECT_EQ(parsed.find("max protocol"), std::string::npos) << file;
        }
        // Nothing to remove: nothing written, success; a second run is such a run.
        const std::string after = ReadFile(kSmbConf);
        EXPECT_EQ(MigrateRemoveSmbMaxProtocol(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kSmbConf), after);

        // A file without [global] fails, the other file is still handled.
        Put(kSmbDefaultsConf, "[share]\n\tpath=/x\n");
        Put(kSmbConf, withKey);
        testsupport::ClearSyslog();
        // The defaults file has no [global] section, so the step returns -1. The log names
        // /usr/velm/etc.defaults/smb.conf as the file that failed.
        EXPECT_EQ(MigrateRemoveSmbMaxProtocol(kTestStepEnv), -1);
        EXPECT_EQ(ReadFile(kSmbConf).find("max protocol"), std::string::npos);
        EXPECT_TRUE(
            SyslogContains("VLIBCFileGetSection(/usr/velm/etc.defaults/smb.conf, global) fail ("));
    });
}

// smb.conf as people and tools write it: only the "max protocol" parameter of [global] goes,
// with every line it spans, and every other byte stays. The SMB server's own reading
// (testparm's dump) of the file before and after differs only in that parameter.
TEST(MigrateRemoveSmbMaxProtocol, RemovesOnlyTheParameterByteForByte)
{
    InPrivateRoot([] {
        // Writes inc1.conf to inc3.conf, each defining its own section. The include lines of the
        // first case then resolve, and "[inc3]" in the dump shows the last include is still read.
        for (int i = 1; i <= 3; ++i)
            Put("/usr/velm/etc/inc" + std::to_string(i) + ".conf",
                "[inc" + std::to_string(i) + "]\n\tpath = /volume1/inc" + std::to_string(i) + "\n");
        const struct {
            const char* name;
            std::string before;
            // Pieces are erased in order, each search starting where the last piece was found. In
            // the fourth case, "max protocol = SMB2\n" is found at offset 0, before its copy
            // inside the continued workgroup line. The search for the NT1 line then starts from 0
            // and finds the last line.
            std::vector<std::string> removed; // in the order they stand in `before`
            // In the fourth case, the continued workgroup line swallows the next line as part of
            // its value. That line is therefore text and stays.
            const char* dumpAfter;            // a line the server still reads afterwards
        } cases[] = {
            {"includes and comments",
             "# Samba configuration\n"
             "; written by hand\n"
             "[global]\n"
             "\t# the old limit\n"
             "\tworkgroup = HOME\n"
             "\t; max protocol = SMB1\n"
             "\t; max protocol = SMB1\n"
             "\t#   a note without an equals sign\n"
             "\tmax protocol = SMB2\n"
             "\tclient max protocol = SMB3\n"
             "\tinclude = /usr/velm/etc/inc1.conf\n"
             "\tinclude = /usr/velm/etc/inc2.conf\n"
             "\tinclude = /usr/velm/etc/inc3.conf\n"
             "[docs]\n"
             "\tpath = /volume1/docs\n"
             "\tcomment = max protocol = text\n",
             {"\tmax protocol = SMB2\n"},
             "[inc3]"},
            {"a second [global] and other spellings",
             "[global]\n"
             "\tMax Protocol=SMB2\n"
             "\tworkgroup = HOME\n"
             "[share]\n"
             "\tpath = /volume1/share\n"
             "\tmax protocol = SMB2\n" // a share's: not the server's limit
             "[ GLOBAL ]\n"
             "\tserver string = second\n"
             "  maxprotocol\t=\tNT1\n"
             "\tlog level = 1\n",
             {"\tMax Protocol=SMB2\n", "  maxprotocol\t=\tNT1\n"},
             "server string = second"},
            {"CRLF, a continued line, no final newline",
             "[global]\r\n\tworkgroup = HOME\r\n\tmax protocol = \\\r\n\t\tSMB2\r\n"
             "\tsecurity = user\r\n[share]\r\n\tpath = /volume1/share",
             {"\tmax protocol = \\\r\n\t\tSMB2\r\n"},
             "[share]"},
            {"before the first section, and continued text that is no parameter",
             "max protocol = SMB2\n"
             "[global]\n"
             "\tworkgroup = HOME \\\n"
             "\tmax protocol = SMB2\n"
             "\tsecurity = user\n"
             "\tmax protocol = NT1",
             {"max protocol = SMB2\n", "\tmax protocol = NT1"},
             "workgroup = HOME MAX PROTOCOL = SMB2"},
            {"the server's own key stays",
             "[global]\n\tserver max protocol = NT1\n\tmax protocol = SMB2\n",
             {"\tmax protocol = SMB2\n"},
             "server max protocol = NT1"},
            {"nothing to remove",
             "[global]\n\t; max protocol = SMB2\n\tserver max protocol = SMB2\n"
             "\tmax_protocol = SMB2\n\tworkgroup = HOME\n",
             {},
             "server max protocol = SMB2"},
        };
        // The server's reading without its protocol limit, which is what may change.
        auto dump = [](const std::string& file, std::string* limitless) {
            int status = -1;
            const std::string out =
                Shell("/usr/bin/testparm -s --suppress-prompt " + file + " 2>/dev/null", &status);
            EXPECT_EQ(status, 0) << file;
            limitless->clear();
            size_t at = 0;
            while (at < out.size()) {
                size_t end = out.find('\n', at);
                // `end` points one past the newline, or to the end of the output when the last
                // line has none, so no text is lost.
                end = end == std::string::npos ? out.size() : end + 1;
                const std::string line = out.substr(at, end - at);
                if (line.find("server max protocol") == std::string::npos) *limitless += line;
                at = end;
            }
            return out;
        };
        // The inode number shows whether the path now names a different file than before the step
        // ran.
        auto inode = [](const char* file) {
            struct stat st {};
            EXPECT_EQ(stat(file, &st), 0);
            return st.st_ino;
        };
        for (const auto& c : cases) {
            // The expected text is the original with each listed piece cut out.
            std::string after = c.before;
            size_t at = 0;
            for (const std::string& piece : c.removed) {
                at = after.find(piece, at);
                ASSERT_NE(at, std::string::npos) << c.name << ": " << piece;
                after.erase(at, piece.size());
            }
            Put(kSmbDefaultsConf, c.before);
            Put(kSmbConf, c.before);
            // An untouched copy of the original is kept, since both smb.conf files are edited and
            // testparm needs the "before" form.
            Put("/tmp/before.conf", c.before);
            const auto unchanged = inode(kSmbConf);
            EXPECT_EQ(MigrateRemoveSmbMaxProtocol(kTestStepEnv), 0) << c.name;
            for (const char* file : {kSmbDefaultsConf, kSmbConf})
                EXPECT_EQ(ReadFile(file), after) << c.name << ", " << file;
            // Only a case with nothing to remove must keep the very same file at kSmbConf.
            if (c.removed.empty()) {
                EXPECT_EQ(inode(kSmbConf), unchanged) << c.name << ": rewritten";
            }
            std::string before, now;
            dump("/tmp/before.conf", &before);
            const std::string full = dump(kSmbConf, &now);
            EXPECT_EQ(now, before) << c.name;
            // `dumpAfter` is looked up in the unfiltered dump. In the "server's own key stays"
            // case, this shows that "server max protocol = NT1" survives.
            EXPECT_NE(full.find(c.dumpAfter), std::string::npos) << c.name << "\n" << full;

            // A second run must find nothing to remove. It must neither change the text nor put a
            // new file at the path.
            const auto once = inode(kSmbConf);
            EXPECT_EQ(MigrateRemoveSmbMaxProtocol(kTestStepEnv), 0) << c.name;
            EXPECT_EQ(ReadFile(kSmbConf), after) << c.name;
            EXPECT_EQ(inode(kSmbConf), once) << c.name << ": second run rewrote";
        }

        // A file that cannot be replaced fails the step; the other one is still cleaned.
        const std::string limited = "[global]\n\tmax protocol = SMB2\n\tworkgroup = HOME\n";
        Put(kSmbDefaultsConf, limited);
        Put(kSmbConf, limited);
        // Bind-mounting the file onto itself keeps it readable but makes the path a mount point,
        // which Linux refuses to rename over or unlink. The step must then fail for this file
        // alone.
        ASSERT_EQ(mount(kSmbConf, kSmbConf, nullptr, MS_BIND, nullptr), 0);
        testsupport::ClearSyslog();
        EXPECT_EQ(MigrateRemoveSmbMaxProtocol(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("VLIBCFileSetSection(/usr/velm/etc/smb.conf, global) fail[0x"));
        // The mount is removed before the contents are read, so the reads see the file at the path
        // itself.
        ASSERT_EQ(umount(kSmbConf), 0);
        EXPECT_EQ(ReadFile(kSmbConf), limited);
        // The defaults file, handled in the same run, lost its key even though the live file
        // failed.
        EXPECT_EQ(ReadFile(kSmbDefaultsConf), "[global]\n\tworkgroup = HOME\n");
    });
}

// The status file is created empty when missing and emptied when present. The step fails with a
// logged message only when the file cannot be created at all.
TEST(MigrateTruncateDpkgStatus, LeavesAnEmptyFile)
{
    InPrivateRoot([] {
        Remove(kDpkgStatusFile);
        EXPECT_EQ(MigrateTruncateDpkgStatus(kTestStepEnv), 0);
        EXPECT_TRUE(Exists(kDpkgStatusFile));
        EXPECT_EQ(ReadFile(kDpkgStatusFile), "");
        Put(kDpkgStatusFile, "Package: x\n");
        EXPECT_EQ(MigrateTruncateDpkgStatus(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kDpkgStatusFile), "");
        // Removing the whole dpkg directory leaves no place to create the file.
        Remove("/var/lib/dpkg");
        testsupport::ClearSyslog();
        EXPECT_EQ(MigrateTruncateDpkgStatus(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("Failed to truncate the file [/var/lib/dpkg/status] ["));
    });
}

// The flag moves from run_ntpdate to run_ntpd and then to run_ntp_client, which gains a
// run_ntp_server="no" beside it. A rerun of both steps returns 0 and yields the same bytes, though
// it logs that the old keys are missing.
TEST(NtpSteps, TheClientFlagMovesTwiceInOneWalk)
{
    InPrivateRoot([] {
        Put(kInfoFile, "hostname=\"box\"\nrun_ntpdate=\"yes\"\n");
        EXPECT_EQ(UpdateNtpToNtpd(kTestStepEnv), 0);
        EXPECT_EQ(DashValue(kInfoFile, "run_ntpd"), "yes");
        EXPECT_EQ(UpdateNtpdToNtpClient(kTestStepEnv), 0);
        const std::string once = ReadFile(kInfoFile);
        EXPECT_EQ(once, "hostname=\"box\"\nrun_ntp_client=\"yes\"\nrun_ntp_server=\"no\"\n");
        // Second run: nothing to move, the server flag is set again to the same value.
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateNtpToNtpd(kTestStepEnv), 0);
        EXPECT_EQ(UpdateNtpdToNtpClient(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kInfoFile), once);
        EXPECT_TRUE(SyslogContains("Failed to get run_ntpdate in /etc/velminfo.conf.[0x2000 "));
        // The first step logs err=0 even though it found nothing to move.
        EXPECT_TRUE(SyslogContains("updater: UpdateNtpToNtpd, err=0"));
        EXPECT_TRUE(SyslogContains("Failed to get run_ntpd in /etc/velminfo.conf. [0x2000 "));
    });
}

// The new key is written before the old one goes: when the write fails (here the file system
// has room for the smaller file of a removal but not for the larger one of the write), the
// user's setting stays under its old key.
TEST(NtpSteps, AFailedWriteKeepsTheOldKey)
{
    // The test needs ASSERTs at setup. If the tmpfs cannot be mounted, the test stops before
    // touching /etc.
    InPrivateRoot([] {
        std::string why;
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/etc", 2 * 4096, "", &why)) << why;
        // The filler is sized so the whole content is exactly 4096 bytes: 5 + 4071 + 2 bytes of
        // pad line plus the 18-byte run_ntpdate line. Adding the 15-byte run_ntpd line would need
        // 4111 bytes, more than one page, while the old file already fills one of the two.
        std::string filler = "pad=\"" + std::string(4096 - 5 - 2 - 18, 'x') + "\"\n";
        const std::string content = filler + "run_ntpdate=\"yes\"\n";
        ASSERT_EQ(content.size(), 4096u);
        Put(kInfoFile, content);
        testsupport::ClearSyslog();
        // The write of run_ntpd fails for lack of space, so the step returns -1 and the old key is
        // never removed.
        EXPECT_EQ(UpdateNtpToNtpd(kTestStepEnv), -1);
        EXPECT_EQ(ReadFile(kInfoFile), content);
        EXPECT_TRUE(SyslogContains("Failed to add run_ntpd in /etc/velminfo.conf.[0x"));
        EXPECT_TRUE(SyslogContains("updater: UpdateNtpToNtpd, err=-1"));
        umount("/etc");
    });
}

// The grant line always ends the file. When the agent is not set to run (key absent or "no"), the
// file is replaced by just that line. When it runs, the grant is appended after a blank line, and
// only if it is not already there.
TEST(UpdateSnmpdConf, GrantsLocalhostOnce)
{
    InPrivateRoot([] {
        const std::string grant =
            std::string("rocommunity ") + kSnmpLocalCommunity + " localhost\n";
        // The expected text pins the community constant, so a change to it shows up here.
        EXPECT_EQ(grant, "rocommunity pawk localhost\n");
        const std::string user = "syslocation attic\nrocommunity public 10.0.0.0/8\n";
        const std::string granted = user + "\n" + grant;
        struct {
            const char* name;
            const char* runsnmpd;
            const char* existing; // nullptr: no file
            std::string expected;
        } cases[] = {
            {"agent not run", nullptr, user.c_str(), grant},
            {"agent off", "no", user.c_str(), grant},
            {"agent run by the user", "yes", user.c_str(), granted},
            {"agent run, no file", "yes", nullptr, "\n" + grant},
            {"grant already there", "yes", granted.c_str(), granted},
        };
        for (const auto& c : cases) {
            // An absent runsnmpd is modelled by an empty info file.
            Put(kInfoFile, c.runsnmpd ? std::string("runsnmpd=\"") + c.runsnmpd + "\"\n" : "");
            Remove(kSnmpdConf);
            // The existing file is created with mode 0640, which must survive the rewrite.
            if (c.existing) Put(kSnmpdConf, c.existing, 0640);
            EXPECT_EQ(UpdateSnmpdConf(kTestStepEnv), 0) << c.name;
            EXPECT_EQ(ReadFile(kSnmpdConf), c.expected) << c.name;
            EXPECT_EQ(UpdateSnmpdConf(kTestStepEnv), 0) << c.name;
            EXPECT_EQ(ReadFile(kSnmpdConf), c.expected) << c.name << " (second run)";
            struct stat st {};
            stat(kSnmpdConf, &st);
            // The mode is checked only for files that existed before the step; the mode of a newly
            // created file is not asserted.
            if (c.existing) {
                EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
            }
        }
    });
}

// Values rotate within each group of three. The usb key takes sdcard's value, sdcard takes
// esata's, and esata takes usb's, so 10/20/30 becomes 20/30/10 and 40/50/60 becomes 50/60/40.
// RunRowAlone goes through the step record, which the test removes first so the row actually runs.
TEST(UpdateWarningPercents, RotatesOnceOrNotAtAll)
{
    InPrivateRoot([] {
        const std::string before = "usb_disk_warning_percent=\"10\"\n"
                                   "sdcard_warning_percent=\"20\"\n"
                                   "esata_disk_warning_percent=\"30\"\n"
                                   "usb_partition_warning_percent=\"40\"\n"
                                   "sdcard_partition_warning_percent=\"50\"\n"
                                   "esata_partition_warning_percent=\"60\"\n";
        // A missing key: nothing is written (not even the keys read before it).
        Remove(kConfigStepRecordFile);
        // The text is cut from "esata_disk" up to "usb_partition", dropping exactly that one key.
        Put(kInfoFile, before.substr(0, before.find("esata_disk")) +
                           before.substr(before.find("usb_partition")));
        const std::string partial = ReadFile(kInfoFile);
        testsupport::ClearSyslog();
        EXPECT_EQ(RunRowAlone("UpdateWarningPercents"), -1);
        EXPECT_EQ(ReadFile(kInfoFile), partial);
        EXPECT_TRUE(SyslogContains(
            "Failed to get key esata_disk_warning_percent from file /etc/velminfo.conf."));

        Put(kInfoFile, before);
        // This run rotates even though the failed run came before it. The failure therefore left
        // no completion record behind.
        EXPECT_EQ(RunRowAlone("UpdateWarningPercents"), 0);
        const std::map<std::string, std::string> expected = {
            {"usb_disk_warning_percent", "20"},         {"sdcard_warning_percent", "30"},
            {"esata_disk_warning_percent", "10"},       {"usb_partition_warning_percent", "50"},
            {"sdcard_partition_warning_percent", "60"}, {"esata_partition_warning_percent", "40"},
        };
        for (const auto& [key, value] : expected)
            EXPECT_EQ(DashValue(kInfoFile, key), value) << key;
        // The second run finds its completion record and rotates nothing.
        const std::string once = ReadFile(kInfoFile);
        EXPECT_EQ(RunRowAlone("UpdateWarningPercents"), 0);
        EXPECT_EQ(ReadFile(kInfoFile), once);
    });
}

// nfsv4_enable=yes is appended when the key is missing, an explicit "no" is kept, and a missing
// NFS file is not created. Each case runs the step twice to show the second run adds nothing.
TEST(UpdateNfsV4Enable, AddsTheSettingWhereMissing)
{
    InPrivateRoot([] {
        struct {
            const char* name;
            const char* existing; // nullptr: no file
            const char* expected; // nullptr: still no file
        } cases[] = {
            {"no setting", "nfs_enable=yes\n", "nfs_enable=yes\nnfsv4_enable=yes\n"},
            {"setting off", "nfsv4_enable=no\n", "nfsv4_enable=no\n"},
            {"no NFS settings file", nullptr, nullptr},
        };
        for (const auto& c : cases) {
            Remove(kNfsConf);
            if (c.existing) Put(kNfsConf, c.existing);
            EXPECT_EQ(UpdateNfsV4Enable(kTestStepEnv), 0) << c.name;
            EXPECT_EQ(UpdateNfsV4Enable(kTestStepEnv), 0) << c.name;
            if (c.expected) {
                EXPECT_EQ(ReadFile(kNfsConf), c.expected) << c.name;
                // Only the "setting off" case contains "=no"; every other case with a file must
                // read "yes".
                EXPECT_EQ(DashValue(kNfsConf, "nfsv4_enable"),
                          std::string(c.expected).find("=no") != std::string::npos ? "no" : "yes");
            } else {
                EXPECT_FALSE(Exists(kNfsConf)) << c.name;
            }
        }
    });
}
