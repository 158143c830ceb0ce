// Migration steps of the services' configuration files, each in a root of its own (they
// work on fixed paths): their paths, their failures, and a second run that changes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "configupdate/steps_services.h"
#include "private_root.h"
#include "test_support.h"
#include "step_env.h"

using testsupport::Put;
using testsupport::ReadFile;
using testsupport::SyslogContains;

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

ino_t Inode(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_ino;
}

size_t Entries(const std::string& dir)
{
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(UnlinkSteps, RemoveObsoleteFilesAndSucceedWhenGone)
{
    testsupport::InPrivateRoot([] {
        struct {
            int (*step)(const StepEnv&);
            const char* file;
            const char* failure;
        } steps[] = {
            {UpdateUnlinkManUtil, "/usr/velm/etc/manutil.conf",
             "updater_lib:%d Failed to update [/usr/velm/etc/manutil.conf], errno="},
            {UpdateUnlinkOldPHPConf, "/usr/velm/etc/php.ini",
             "Failed to remove /usr/velm/etc/php.ini, errno=("},
        };
        for (const auto& s : steps) {
            Put(s.file, "old\n");
            EXPECT_EQ(s.step(kTestStepEnv), 0);
            EXPECT_TRUE(!Exists(s.file));
            EXPECT_TRUE(s.step(kTestStepEnv) == 0); // already gone
            // A directory in its place cannot be unlinked: a failure, logged.
            fs::create_directories(s.file);
            testsupport::ClearSyslog();
            EXPECT_EQ(s.step(kTestStepEnv), -1);
            EXPECT_TRUE(SyslogContains(", err: -1"));
            EXPECT_TRUE(SyslogContains(
                std::string(s.failure).substr(std::string(s.failure).find("Failed"))));
            fs::remove(s.file);
        }
    });
}

TEST(UpdateZoneInfo, SetsTheConfiguredZoneAgain)
{
    testsupport::InPrivateRoot([] {
        Put("/etc/velminfo.conf", "timezone=\"Europe/Berlin\"\n");
        Put("/etc/TZ", "OLD0\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateZoneInfo(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
        EXPECT_EQ(ReadFile("/etc/localtime"), ReadFile("/usr/share/zoneinfo/Europe/Berlin"));
        bool warned = false;
        for (const auto& line : testsupport::Syslog())
            warned |= line.priority == LOG_WARNING && line.text == "update zoneinfo: Europe/Berlin";
        EXPECT_TRUE(warned);
        EXPECT_EQ(ReadFile("/etc/velminfo.conf"), "timezone=\"Europe/Berlin\"\n");

        // No zone configured; a name longer than the first buffer is read on the second
        // attempt, and then refused by the zone data.
        Put("/etc/velminfo.conf", "hostname=\"box\"\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateZoneInfo(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("get timezone failed"));
        const std::string longName(300, 'Z');
        Put("/etc/velminfo.conf", "timezone=\"" + longName + "\"\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateZoneInfo(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("update zoneinfo: " + longName));
        EXPECT_TRUE(SyslogContains("set timezone failed"));
        EXPECT_EQ(ReadFile("/etc/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
    });
}

TEST(UpdateSSLInterCert, MovesTheCertificateAndKeepsItWhenTheCopyFails)
{
    testsupport::InPrivateRoot([] {
        const std::string oldCert = "/usr/velm/apache/conf/server-ca.crt";
        const std::string newCert = "/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt";
        EXPECT_TRUE(UpdateSSLInterCert(kTestStepEnv) == 0); // nothing to move
        EXPECT_TRUE(!Exists(newCert));

        // The new directory cannot be made: the old certificate stays.
        Put(oldCert, "CERT\n");
        Put("/usr/velm/etc/ssl/ssl.intercrt", "a file in the way\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateSSLInterCert(kTestStepEnv), -1);
        EXPECT_TRUE(
            SyslogContains("/bin/mkdir -p '/usr/velm/etc/ssl/ssl.intercrt' failed.(errno:"));
        EXPECT_EQ(ReadFile(oldCert), "CERT\n");
        fs::remove("/usr/velm/etc/ssl/ssl.intercrt");

        EXPECT_EQ(UpdateSSLInterCert(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(newCert), "CERT\n");
        EXPECT_TRUE(!Exists(oldCert));
        EXPECT_EQ(UpdateSSLInterCert(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(newCert), "CERT\n");
    });
}

TEST(UpdateApacheAltPortConf, AddsTheInheritLineOnceInAltPortSitesOnly)
{
    testsupport::InPrivateRoot([] {
        EXPECT_TRUE(UpdateApacheAltPortConf(kTestStepEnv) == 0); // no site directories
        const std::string site = "<VirtualHost *:5000>\n"
                                 "    RewriteEngine on\n"
                                 "    RewriteRule ^/x /y\n"
                                 "</VirtualHost>\n"
                                 "RewriteEngine on\n"
                                 "RewriteOptions Inherit\n"
                                 "RewriteEngine on";
        const std::string migrated = "<VirtualHost *:5000>\n"
                                     "    RewriteEngine on\n"
                                     "RewriteOptions Inherit\n"
                                     "    RewriteRule ^/x /y\n"
                                     "</VirtualHost>\n"
                                     "RewriteEngine on\n"
                                     "RewriteOptions Inherit\n"
                                     "RewriteEngine on\n"
                                     "RewriteOptions Inherit";
        Put("/usr/velm/etc/sites-available/web.alt_port.conf", site, 0640);
        Put("/usr/velm/etc/sites-enabled/photo.alt_port", site);
        Put("/usr/velm/etc/sites-enabled/web.conf", site);
        struct stat first {
        }, again{};
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(UpdateApacheAltPortConf(kTestStepEnv), 0);
            EXPECT_EQ(ReadFile("/usr/velm/etc/sites-available/web.alt_port.conf"), migrated);
            EXPECT_EQ(ReadFile("/usr/velm/etc/sites-enabled/photo.alt_port"), migrated);
            EXPECT_EQ(ReadFile("/usr/velm/etc/sites-enabled/web.conf"), site);
            ASSERT_EQ(stat("/usr/velm/etc/sites-enabled/photo.alt_port", run ? &again : &first), 0);
        }
        EXPECT_EQ(again.st_ino, first.st_ino) << "an edited site is rewritten again";
        EXPECT_EQ(Mode("/usr/velm/etc/sites-available/web.alt_port.conf"), 0640);

        // One of the two directories missing: the other is still edited (find's complaint
        // about the missing one is logged).
        fs::remove_all("/usr/velm/etc/sites-enabled");
        Put("/usr/velm/etc/sites-available/new.alt_port", site);
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateApacheAltPortConf(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/usr/velm/etc/sites-available/new.alt_port"), migrated);
        EXPECT_TRUE(SyslogContains("Fail to UpdateApacheAltPortConf"));
    });
}

TEST(UpdateRcScripts, RemovesScriptsOfInstalledPackagesOnly)
{
    testsupport::InPrivateRoot([] {
        // No directory, then an empty one: nothing to do is success.
        fs::remove_all("/usr/local/etc/rc.d");
        EXPECT_EQ(UpdateRcScripts(kTestStepEnv), 0);
        fs::create_directories("/usr/local/etc/rc.d");
        EXPECT_EQ(UpdateRcScripts(kTestStepEnv), 0);

        Put("/usr/local/etc/rc.d/foo.sh", "#!/bin/sh\n");
        Put("/usr/local/etc/rc.d/bar.sh", "#!/bin/sh\n");
        Put("/usr/local/etc/rc.d/foo.conf", "x\n");
        Put("/usr/local/etc/rc.d/.sh", "x\n");
        fs::create_directories("/var/packages/foo");
        fs::create_directories("/var/packages/foo.conf");
        EXPECT_EQ(UpdateRcScripts(kTestStepEnv), 0);
        EXPECT_TRUE(!Exists("/usr/local/etc/rc.d/foo.sh"));
        EXPECT_TRUE(Exists("/usr/local/etc/rc.d/bar.sh"));
        EXPECT_TRUE(Exists("/usr/local/etc/rc.d/foo.conf"));
        EXPECT_TRUE(Exists("/usr/local/etc/rc.d/.sh"));
        EXPECT_EQ(UpdateRcScripts(kTestStepEnv), 0);
        EXPECT_TRUE(Exists("/usr/local/etc/rc.d/bar.sh"));

        // A directory that cannot be read (here a link to itself) fails.
        fs::remove_all("/usr/local/etc/rc.d");
        fs::create_symlink("rc.d", "/usr/local/etc/rc.d");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateRcScripts(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("Failed to list /usr/local/etc/rc.d/*.sh"));
    });
}

TEST(UpdateMailConfBackup, CopiesOnceAndKeepsTheFirstCopy)
{
    testsupport::InPrivateRoot([] {
        const std::string src = "/usr/velm/postharbor/etc/";
        const std::string dst = "/usr/velm/etc/packages/PostHarbor/OldConf/";
        for (const char* name : {"aliases", "main.cf", "master.cf"})
            Put(src + name, std::string("old ") + name + "\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateMailConfBackup(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(dst + "main.cf"), "old main.cf\n");
        EXPECT_EQ(ReadFile(dst + "aliases"), "old aliases\n");
        EXPECT_TRUE(SyslogContains("backup dovecot.conf failed."));
        EXPECT_TRUE(!SyslogContains("backup main.cf failed."));
        EXPECT_TRUE(!Exists(dst + "dovecot.conf"));

        // The new firmware changed the files since: the backup stays the old one, a file
        // that appeared since is copied.
        Put(src + "main.cf", "new main.cf\n");
        Put(src + "dovecot.conf", "new dovecot\n");
        EXPECT_EQ(UpdateMailConfBackup(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(dst + "main.cf"), "old main.cf\n");
        EXPECT_EQ(ReadFile(dst + "dovecot.conf"), "new dovecot\n");
    });
}

// The step is killed in the middle of a copy (the source here a pipe that delivers half the
// file and then stalls): nothing stands under the backup's name afterwards, so the next run
// makes the whole copy instead of keeping a torn one as the backup for good.
TEST(UpdateMailConfBackup, ACopyCutShortNeverCountsAsTheBackup)
{
    testsupport::InPrivateRoot([] {
        const std::string src = "/usr/velm/postharbor/etc/";
        const std::string backup = "/usr/velm/etc/packages/PostHarbor/OldConf/main.cf";
        fs::create_directories(src);
        ASSERT_EQ(mkfifo((src + "main.cf").c_str(), 0644), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            _exit(UpdateMailConfBackup(kTestStepEnv) == 0 ? 0 : 1);
        }
        setpgid(pid, pid);
        // Half the file into the pipe once the copy reads it, then wait for the copy to
        // write it out (or for the step to end without reading the pipe at all).
        int status = 0;
        bool ended = false;
        int pipe = -1;
        for (int i = 0; i < 2000 && !ended; ++i) {
            if (pipe < 0) {
                pipe = open((src + "main.cf").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (pipe >= 0) {
                    EXPECT_EQ(write(pipe, "myhostname = ol", 15), 15);
                }
            } else {
                struct stat st;
                if (lstat(backup.c_str(), &st) == 0 && st.st_size > 0) break;
            }
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(5000);
        }
        kill(-pid, SIGKILL);
        if (!ended) waitpid(pid, &status, 0);
        if (pipe >= 0) close(pipe);
        EXPECT_TRUE(!Exists(backup));
        EXPECT_EQ(Entries(fs::path(backup).parent_path()), 0u);

        fs::remove(src + "main.cf");
        Put(src + "main.cf", "myhostname = old.example\n");
        EXPECT_EQ(UpdateMailConfBackup(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(backup), "myhostname = old.example\n");
    });
}

TEST(DdnsSteps, HeartbeatAndDnsPodRename)
{
    testsupport::InPrivateRoot([] {
        EXPECT_TRUE(UpdateDDNSHeartbeat(kTestStepEnv) == 0); // no file
        EXPECT_EQ(UpdateDDNSConfDNSPod(kTestStepEnv), 0);
        EXPECT_TRUE(!Exists("/etc/ddns.conf"));

        const std::string conf = "[Velmorin]\n"
                                 "\tenable=yes\n"
                                 "\thostname=box.example\n"
                                 "[DNSPod.com]\n"
                                 "\tprovider=DNSPod.com\n"
                                 "\tusername=me\n";
        Put("/etc/ddns.conf", conf, 0600);
        EXPECT_EQ(UpdateDDNSHeartbeat(kTestStepEnv), 0);
        EXPECT_EQ(UpdateDDNSConfDNSPod(kTestStepEnv), 0);
        const std::string once = ReadFile("/etc/ddns.conf");
        EXPECT_TRUE(once.find("[Velmorin]\n\tenable=yes\n\thostname=box.example\n"
                              "\tenable_heartbeat=yes\n") == 0);
        EXPECT_EQ(once.find("[DNSPod.com]"), std::string::npos);
        EXPECT_TRUE(once.find("[DNSPod.cn]\n") != std::string::npos);
        EXPECT_TRUE(once.find("\tprovider=DNSPod.cn\n") != std::string::npos);
        EXPECT_TRUE(once.find("\tusername=me\n") != std::string::npos);
        EXPECT_EQ(Mode("/etc/ddns.conf"), 0600);
        EXPECT_EQ(UpdateDDNSHeartbeat(kTestStepEnv), 0);
        EXPECT_EQ(UpdateDDNSConfDNSPod(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/ddns.conf"), once);

        // A "DNSPod.cn" section already there: "DNSPod.com" stays as it is. No Velmorin
        // account: no heartbeat key appears.
        const std::string both = "[DNSPod.cn]\n\tprovider=DNSPod.cn\n"
                                 "[DNSPod.com]\n\tprovider=DNSPod.com\n";
        Put("/etc/ddns.conf", both);
        EXPECT_EQ(UpdateDDNSConfDNSPod(kTestStepEnv), 0);
        EXPECT_EQ(UpdateDDNSHeartbeat(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/ddns.conf"), both);
    });
}

// The renamed section goes in with one atomic rewrite: the file is replaced by rename (a new
// inode) with both changes at once. When there is no room for the new file (here room for
// the section appended in place, not for a second file) it stays as it was, with no partial
// file beside it, rather than holding both sections, which the next run would take as done.
TEST(DdnsSteps, DnsPodRenameIsOneAtomicRewrite)
{
    testsupport::InPrivateRoot([] {
        const std::string conf = "# accounts\n[DNSPod.com]\n\tprovider=DNSPod.com\n"
                                 "; kept comment\n[Other]\n\tenable=no";
        Put("/etc/ddns.conf", conf, 0600);
        const ino_t before = Inode("/etc/ddns.conf");
        EXPECT_EQ(UpdateDDNSConfDNSPod(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/ddns.conf"), "# accounts\n; kept comment\n[Other]\n\tenable=no\n"
                                              "[DNSPod.cn]\n\tprovider=DNSPod.cn\n");
        EXPECT_NE(Inode("/etc/ddns.conf"), before);
        EXPECT_EQ(Mode("/etc/ddns.conf"), 0600);

        std::string why;
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/etc", 4096, "", &why)) << why;
        std::string full = conf + "\n" + std::string(3000, '#') + "\n";
        Put("/etc/ddns.conf", full, 0600);
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateDDNSConfDNSPod(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/ddns.conf"), full);
        EXPECT_EQ(Entries("/etc"), 1u);
        EXPECT_TRUE(SyslogContains("UpdateDDNSConfDNSPod for DNSPod.cn Failed"));
        umount("/etc");
    });
}

TEST(UpdateTftpFirewallService, WritesTheServiceInARootOnlyDirectory)
{
    testsupport::InPrivateRoot([] {
        fs::remove_all("/usr/velm/etc/services.d");
        fs::create_directories("/usr/velm/etc");
        umask(0);
        EXPECT_EQ(UpdateTftpFirewallService(kTestStepEnv), 0);
        EXPECT_EQ(Mode("/usr/velm/etc/services.d"), 0755);
        const std::string file = "/usr/velm/etc/services.d/velm_tftpsys.sc";
        const std::string once = ReadFile(file);
        EXPECT_EQ(once.find("[TFTP]\n"), 0);
        EXPECT_TRUE(once.find("title_key=\"firewall:firewall_service_opt_tftp\"\n") !=
                    std::string::npos);
        EXPECT_TRUE(once.find("dst.ports=\"69/udp\"\n") != std::string::npos);
        EXPECT_EQ(UpdateTftpFirewallService(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(file), once);

        // The directory cannot be made: logged, and the step fails.
        fs::remove_all("/usr/velm/etc/services.d");
        Put("/usr/velm/etc/services.d", "in the way\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateTftpFirewallService(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("set section fail! (velm_tftpsys.sc, "));
    });
}

TEST(UpdateIpsecPaths, MovesOrDropsTheOldPlaces)
{
    testsupport::InPrivateRoot([] {
        // Old program and lib only: both move; libexec exists in both places: the old one
        // goes.
        fs::remove("/usr/sbin/ipsec");
        fs::remove_all("/usr/velm/ipsec");
        Put("/usr/local/sbin/ipsec", "#!/bin/sh\n", 0755);
        Put("/usr/local/lib/ipsec/plugin.so", "lib\n");
        Put("/usr/local/libexec/ipsec/charon", "old\n");
        Put("/usr/velm/ipsec/libexec/charon", "new\n");
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(UpdateIpsecPaths(kTestStepEnv), 0);
            EXPECT_EQ(ReadFile("/usr/sbin/ipsec"), "#!/bin/sh\n");
            EXPECT_EQ(Mode("/usr/sbin/ipsec"), 0755);
            EXPECT_EQ(ReadFile("/usr/velm/ipsec/lib/plugin.so"), "lib\n");
            EXPECT_EQ(ReadFile("/usr/velm/ipsec/libexec/charon"), "new\n");
            EXPECT_TRUE(!Exists("/usr/local/sbin/ipsec"));
            EXPECT_TRUE(!Exists("/usr/local/lib/ipsec"));
            EXPECT_TRUE(!Exists("/usr/local/libexec/ipsec"));
        }
        // The new program already there: the old one is removed, not moved over it.
        Put("/usr/local/sbin/ipsec", "old\n");
        EXPECT_EQ(UpdateIpsecPaths(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/usr/sbin/ipsec"), "#!/bin/sh\n");
        EXPECT_TRUE(!Exists("/usr/local/sbin/ipsec"));
    });
}

TEST(UpdateOpenvpnClientPlugin, SettingsAndConfigurationsByName)
{
    testsupport::InPrivateRoot([] {
        testsupport::ClearSyslog();
        EXPECT_TRUE(UpdateOpenvpnClientPlugin(kTestStepEnv) == 0); // no folder: logged, success
        EXPECT_TRUE(SyslogContains("Fail to open folder (/usr/velm/etc/velmvpnclient/openvpn)"));

        const std::string dir = "/usr/velm/etc/velmvpnclient/openvpn/";
        const std::string plugin = "/lib/openvpn/openvpn-down-root.so "
                                   "/usr/velm/etc.defaults/velmvpnclient/scripts/ip-down";
        Put(dir + "ovpn_1.conf", "conf_name=\"office\"\nplugin=/old.so\nport=1194\n");
        Put(dir + "ovpn_2.conf", "conf_name=\"home\"\n");
        Put(dir + "client_o1", "client\nremote vpn.example 1194\nplugin /old.so down\nverb 3\n");
        Put(dir + "ovpn_1.txt", "plugin=/old.so\n");
        Put(dir + "client_x1", "plugin /old.so\n");
        fs::create_directories(dir + "client_odir");
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(UpdateOpenvpnClientPlugin(kTestStepEnv), 0);
            EXPECT_TRUE(ReadFile(dir + "ovpn_1.conf") ==
                        "conf_name=\"office\"\nplugin=\"" + plugin + "\"\nport=1194\n");
            EXPECT_TRUE(ReadFile(dir + "ovpn_2.conf") ==
                        "conf_name=\"home\"\nplugin=\"" + plugin + "\"\n");
            EXPECT_TRUE(ReadFile(dir + "client_o1") ==
                        "client\nremote vpn.example 1194\nplugin " + plugin + "\nverb 3\n");
            EXPECT_EQ(ReadFile(dir + "ovpn_1.txt"), "plugin=/old.so\n");
            EXPECT_EQ(ReadFile(dir + "client_x1"), "plugin /old.so\n");
        }
        // The scripts source the profile settings: the value comes out whole, and the ip-down
        // script (here one that leaves a trace) is not run by reading the file.
        Put("/usr/velm/etc.defaults/velmvpnclient/scripts/ip-down", "#!/bin/sh\ntouch /tmp/ran\n",
            0755);
        EXPECT_EQ(testsupport::DashValue(dir + "ovpn_1.conf", "plugin"), plugin);
        EXPECT_EQ(testsupport::DashValue(dir + "ovpn_1.conf", "conf_name"), "office");
        EXPECT_TRUE(!Exists("/tmp/ran"));
    });
}

TEST(UpdateProfile, ProfilesFromTheFirmware)
{
    testsupport::InPrivateRoot([] {
        Put("/etc/ld.so.preload", "/lib/libhook.so\n");
        Put("/etc.defaults/profile", "PATH=/bin:/usr/bin\n");
        Put("/etc/profile", "PATH=/opt/bin\n");
        Put("/var/services/homes/admin/.profile", "alias x=y\n");
        for (int run = 0; run < 2; ++run) {
            testsupport::ClearSyslog();
            EXPECT_EQ(UpdateProfile(kTestStepEnv), 0);
            EXPECT_TRUE(!Exists("/etc/ld.so.preload"));
            EXPECT_EQ(ReadFile("/etc/profile"), "PATH=/bin:/usr/bin\n");
            EXPECT_TRUE(!Exists("/var/services/homes/admin/.profile"));
            EXPECT_TRUE(testsupport::Syslog().empty());
        }
        // The profile is replaced by rename, and not rewritten when it is the same already.
        Put("/etc/profile", "PATH=/opt/bin\n");
        const ino_t before = Inode("/etc/profile");
        EXPECT_EQ(UpdateProfile(kTestStepEnv), 0);
        const ino_t replaced = Inode("/etc/profile");
        EXPECT_NE(replaced, before);
        EXPECT_EQ(UpdateProfile(kTestStepEnv), 0);
        EXPECT_EQ(Inode("/etc/profile"), replaced);

        // No room for the new profile: the old one stays whole, nothing partial beside it.
        std::string why;
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/etc", 2 * 4096, "", &why)) << why;
        Put("/etc/profile", "PATH=/opt/bin\n");
        Put("/etc.defaults/profile", "PATH=/bin\n" + std::string(3 * 4096, '#') + "\n");
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateProfile(kTestStepEnv), 0);
        EXPECT_TRUE(SyslogContains("Fail to cp [/etc.defaults/profile] to [/etc/profile]"));
        EXPECT_EQ(ReadFile("/etc/profile"), "PATH=/opt/bin\n");
        EXPECT_EQ(Entries("/etc"), 1u);
        umount("/etc");

        fs::remove("/etc.defaults/profile");
        EXPECT_EQ(UpdateProfile(kTestStepEnv), 0);
        EXPECT_TRUE(SyslogContains("Fail to cp [/etc.defaults/profile] to [/etc/profile]"));
        EXPECT_EQ(ReadFile("/etc/profile"), "PATH=/bin:/usr/bin\n");
    });
}
