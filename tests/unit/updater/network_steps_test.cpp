// The network, directory-service and recycle-bin migration steps on old configurations in
// a private root (the files have fixed system paths; /bin/hostname there is a recorder, so
// the machine is never renamed). Each step also runs a second time and must change nothing.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "configupdate/steps_network.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_env.h"

using testsupport::ReadFile;
using testsupport::SyslogContains;
using testsupport::WriteFile;
using velm::base::HandleRef;
using vlibc::UniqueList;

namespace {

namespace fs = std::filesystem;

// Directory of the per-interface ifcfg files; the trailing slash lets file names be appended
// directly.
const std::string kScripts = "/etc/sysconfig/network-scripts/";

// Runs the command through the shell with stdout and stderr both sent to one scratch file; returns
// the exit code, or -1 when the shell did not exit normally, and when `out` is given fills it with
// the combined output.
int Shell(const std::string& command, std::string* out = nullptr)
{
    const std::string file = "/tmp/steps-test.out";
    const int status = system((command + " > " + file + " 2>&1").c_str());
    if (out) *out = ReadFile(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the file's content, or the marker when it is absent, so a missing file never compares
// equal to an empty one.
std::string ReadOr(const std::string& path, const char* missing = "<missing>")
{
    return fs::exists(path) ? ReadFile(path) : missing;
}

// Removes whatever is at the path first, so the script is written as a new file rather than
// through an existing one, then marks it executable for the shell.
void Executable(const std::string& path, const std::string& script)
{
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);
    WriteFile(path, script);
    chmod(path.c_str(), 0755);
}

class NetworkSteps : public ::testing::Test {
  protected:
    // Runs `body` in a root of its own with the directories the steps expect.
    static void InRoot(const std::function<void()>& body)
    {
        // Each InRoot call gets a fresh root; the directories are created up front, and
        // /tmp/recorded receives what the recorder scripts write.
        testsupport::InPrivateRoot([&] {
            for (const char* dir : {"/etc/sysconfig/network-scripts", "/etc/dhcpd", "/etc/hostapd",
                                    "/etc.defaults", "/tmp/recorded"})
                fs::create_directories(dir);
            // The configuration starts with only a hostname key; tests overwrite it with the keys
            // they need.
            WriteFile("/etc/velminfo.conf", "hostname=\"old\"\n");
            testsupport::ClearSyslog();
            body();
        });
    }

    // Writes the defaults file, which the tests use to switch support for PCI wifi or domains on
    // or off.
    static void Defaults(const std::string& text)
    {
        WriteFile("/etc.defaults/velminfo.conf", text);
    }

    // Content of every file under the step's directories, to compare two runs.
    static std::map<std::string, std::string> Files()
    {
        // Collects every regular file under the three directories plus four single files (absent
        // ones as the marker), keyed by path, so equal snapshots before and after a second run
        // show no content changed.
        std::map<std::string, std::string> out;
        for (const char* dir : {"/etc/sysconfig", "/etc/dhcpd", "/usr/velm/etc"})
            for (const auto& e : fs::recursive_directory_iterator(dir))
                if (e.is_regular_file()) out[e.path()] = ReadFile(e.path());
        for (const char* file : {"/etc/velminfo.conf", "/etc/nsswitch.conf", "/etc/hostname",
                                 "/etc/resolv.conf.static"})
            out[file] = ReadOr(file);
        return out;
    }
};

TEST(GuestNet, Arithmetic)
{
    struct {
        uint32_t ip, mask;
        bool ok;
        uint32_t network, gateway, start, end;
    } cases[] = {
        // 10.0.0.1/24: the next /24.
        {0x0A000001, 0xFFFFFF00, true, 0x0A000100, 0x0A000101, 0x0A000102, 0x0A0001FE},
        // 192.168.1.20/25: the upper half of the same /24.
        {0xC0A80114, 0xFFFFFF80, true, 0xC0A80180, 0xC0A80181, 0xC0A80182, 0xC0A801FE},
        // /30 still leaves one lease.
        {0x0A000001, 0xFFFFFFFC, true, 0x0A000004, 0x0A000005, 0x0A000006, 0x0A000006},
        {0x0A000001, 0xFFFFFFFE, false, 0, 0, 0, 0}, // /31: no range
        {0x0A000001, 0xFFFFFFFF, false, 0, 0, 0, 0}, // /32
        {0xDFFFFF01, 0xFFFFFF00, false, 0, 0, 0, 0}, // 223.255.255.1/24 -> 224.0.0.0
        {0x7EFFFF01, 0xFFFFFF00, false, 0, 0, 0, 0}, // 126.255.255.1/24 -> 127.0.0.0
        {0x7C000001, 0xFE000000, false, 0, 0, 0, 0}, // 124.0.0.1/7 -> covers 127/8
    };
    for (const auto& c : cases) {
        // Zeroed so a field the function never writes cannot match by chance.
        GuestNet net{};
        ASSERT_EQ(GuestNetCompute(c.ip, c.mask, &net), c.ok) << std::hex << c.ip << "/" << c.mask;
        if (!c.ok) continue;
        EXPECT_EQ(net.network, c.network);
        EXPECT_EQ(net.gateway, c.gateway);
        EXPECT_EQ(net.rangeStart, c.start);
        EXPECT_EQ(net.rangeEnd, c.end);
    }
}

TEST_F(NetworkSteps, GuestNetConf)
{
    InRoot([&] {
        Defaults("support_pci_wifi=\"yes\"\n");
        WriteFile(kScripts + "ifcfg-lbr0", "DEVICE=lbr0\nIPADDR=10.0.0.1\nNETMASK=255.255.255.0\n");
        ASSERT_EQ(UpdateGuestNetConf(kTestStepEnv), 0);
        const std::string conf = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
        EXPECT_EQ(ReadFile(conf), "interface=gbr\n"
                                  "dhcp-range=set:gbr,10.0.1.2,10.0.1.254,255.255.255.0,86400\n"
                                  "dhcp-option=tag:gbr,option:router,10.0.1.1\n"
                                  "dhcp-option=tag:gbr,option:dns-server,10.0.1.1\n");
        // No server file existed before, so the new one leaves the server off.
        EXPECT_EQ(ReadFile("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"no\"\n"); // was not on
        EXPECT_EQ(ReadFile(kScripts + "ifcfg-gbr"),
                  "DEVICE=gbr\nTYPE=bridge\nPRIMARY=gwlan\nLOCAL_LAN=yes\nONBOOT=no\n"
                  "BOOTPROTO=static\nIPADDR=10.0.1.1\nNETMASK=255.255.255.0\n");
        std::string out;
        // dnsmasq --test only parses the configuration; a non-zero exit means dnsmasq rejects the
        // written file.
        EXPECT_EQ(Shell("dnsmasq --test --conf-file=" + conf, &out), 0) << out;
        // Sourcing the bridge file in dash proves it is valid shell and that IPADDR reads back as
        // written.
        EXPECT_EQ(Shell("dash -c '. " + kScripts + "ifcfg-gbr && test \"$IPADDR\" = 10.0.1.1'"), 0);
        // A second run on the result must leave every file's content as it was.
        const auto once = Files();
        ASSERT_EQ(UpdateGuestNetConf(kTestStepEnv), 0);
        EXPECT_EQ(Files(), once);

        // A server that was on stays on; an existing bridge file only gets its address.
        fs::remove(conf);
        // Only the conf file is removed, since with both files present the step does nothing (last
        // case of the next test); the server file now says enabled and must keep saying so.
        WriteFile("/etc/dhcpd/dhcpd-gbr-gbr.info", "enable=\"yes\"\n");
        WriteFile(kScripts + "ifcfg-gbr",
                  "DEVICE=gbr\nONBOOT=yes\nIPADDR=1.2.3.4\nNETMASK=255.0.0.0\n");
        WriteFile(kScripts + "ifcfg-lbr0", "IPADDR=192.168.1.20\nNETMASK=255.255.255.128\n");
        ASSERT_EQ(UpdateGuestNetConf(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"yes\"\n");
        EXPECT_NE(ReadFile(conf).find("set:gbr,192.168.1.130,192.168.1.254,255.255.255.128,86400"),
                  std::string::npos);
        EXPECT_EQ(ReadFile(kScripts + "ifcfg-gbr"),
                  "DEVICE=gbr\nONBOOT=yes\nIPADDR=192.168.1.129\nNETMASK=255.255.255.128\n");
    });
}

TEST_F(NetworkSteps, GuestNetConfWritesNothingWithoutAUsableLan)
{
    InRoot([&] {
        // Each case gives the defaults, the LAN file's content (or none) and the log line
        // expected, if any.
        struct {
            const char* defaults;
            const char* lbr0; // nullptr: no file
            const char* log;
        } cases[] = {
            {"support_pci_wifi=\"no\"\n", "IPADDR=10.0.0.1\nNETMASK=255.255.255.0\n", nullptr},
            {"support_pci_wifi=\"yes\"\n", "IPADDR=127.0.0.1\nNETMASK=255.0.0.0\n",
             "Failed to get dhcp config value of Guest Net"},
            {"support_pci_wifi=\"yes\"\n", "IPADDR=0.1.2.3\nNETMASK=255.0.0.0\n",
             "Failed to get dhcp config value of Guest Net"},
            {"support_pci_wifi=\"yes\"\n", "IPADDR=223.255.255.1\nNETMASK=255.255.255.0\n",
             "Failed to get dhcp config value of Guest Net"},
            {"support_pci_wifi=\"yes\"\n", "IPADDR=10.0.0.1\nNETMASK=255.255.255.254\n",
             "Failed to get dhcp config value of Guest Net"},
            {"support_pci_wifi=\"yes\"\n", nullptr,
             "Failed to get key IPADDR from file "
             "/etc/sysconfig/network-scripts/ifcfg-lbr0."},
        };
        for (const auto& c : cases) {
            Defaults(c.defaults);
            // Removed before every case so a case with no LAN file really runs without one.
            fs::remove(kScripts + "ifcfg-lbr0");
            if (c.lbr0) WriteFile(kScripts + "ifcfg-lbr0", c.lbr0);
            testsupport::ClearSyslog();
            // The step returns 0 in every case: a missing or unusable LAN means nothing to write,
            // not a failure.
            EXPECT_EQ(UpdateGuestNetConf(kTestStepEnv), 0);
            EXPECT_FALSE(fs::exists("/etc/dhcpd/dhcpd-gbr-gbr.conf")) << (c.lbr0 ? c.lbr0 : "-");
            EXPECT_FALSE(fs::exists(kScripts + "ifcfg-gbr"));
            if (c.log) {
                EXPECT_TRUE(SyslogContains(c.log)) << c.log;
            }
        }
        // Both files present: nothing to do, whatever the LAN says.
        Defaults("support_pci_wifi=\"yes\"\n");
        // Both guest files exist, so neither is touched although the LAN is usable.
        WriteFile("/etc/dhcpd/dhcpd-gbr-gbr.conf", "mine\n");
        WriteFile(kScripts + "ifcfg-gbr", "mine\n");
        WriteFile(kScripts + "ifcfg-lbr0", "IPADDR=10.0.0.1\nNETMASK=255.255.255.0\n");
        EXPECT_EQ(UpdateGuestNetConf(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kScripts + "ifcfg-gbr"), "mine\n");
    });
}

TEST_F(NetworkSteps, RemoveWirelessConf)
{
    InRoot([&] {
        // The wireless files the step deletes when PCI wifi is not supported.
        const char* files[] = {"/etc/sysconfig/network-scripts/ifcfg-wlan0",
                               "/etc/sysconfig/network-scripts/ifcfg-lbr0",
                               "/etc/sysconfig/network-scripts/ifcfg-br0",
                               "/usr/velm/etc/pci-wireless.info",
                               "/etc/dhcpd/dhcpd-lbr0-lbr0.info",
                               "/etc/dhcpd/dhcpd-lbr0-lbr0.conf",
                               "/etc/hostapd/hostapd-wlan0.info",
                               "/etc/hostapd/hostapd-wlan0.conf"};
        // With support "yes" every file and the eth0 bridge line are kept; with "no" all files go
        // and BRIDGE=br0 is dropped from eth0.
        for (const char* support : {"yes", "no"}) {
            Defaults(std::string("support_pci_wifi=\"") + support + "\"\n");
            for (const char* f : files)
                WriteFile(f, "x=1\n");
            // Rewritten each round because the "no" round strips its BRIDGE line.
            WriteFile(kScripts + "ifcfg-eth0", "DEVICE=eth0\nBRIDGE=br0\nONBOOT=yes\n");
            EXPECT_EQ(MigrateRemoveWirelessConf(kTestStepEnv), 0);
            const bool kept = std::string(support) == "yes";
            for (const char* f : files)
                EXPECT_EQ(fs::exists(f), kept) << f;
            EXPECT_EQ(ReadFile(kScripts + "ifcfg-eth0"),
                      kept ? "DEVICE=eth0\nBRIDGE=br0\nONBOOT=yes\n" : "DEVICE=eth0\nONBOOT=yes\n");
            EXPECT_EQ(MigrateRemoveWirelessConf(kTestStepEnv), 0); // nothing left: still fine
        }
    });
}

TEST_F(NetworkSteps, CheckDomainConf)
{
    InRoot([&] {
        // An ADS domain configuration with one share section, the case the step removes when
        // domains are not supported.
        const std::string ads = "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tworkgroup=CORP\n"
                                "[docs]\n\tpath=/volume1/docs\n";
        // Cases: a supported domain is skipped; user security counts as not enabled; a file
        // without sections fails the query but the step still returns 0; only an unsupported ADS
        // setup is removed.
        struct {
            const char* supportdomain;
            std::string smb;
            bool leaves;
            const char* log;
        } cases[] = {
            {"yes", ads, false, "Skip removing domain config (is_support: 1, is_enabled: 1)"},
            {"no", "[global]\n\tsecurity=user\n\tworkgroup=HOME\n", false,
             "Skip removing domain config (is_support: 0, is_enabled: 0)"},
            {"no", "no sections\n", false, "Failed to WINIQuery1.["},
            {"no", ads, true, "[MigrateCheckDomainConf] Success to removing config of domain"},
        };
        for (const auto& c : cases) {
            Defaults(std::string("supportdomain=\"") + c.supportdomain + "\"\n");
            WriteFile(VELM_SMB_CONF, c.smb);
            // Reset each case, since removal sets both keys to "no".
            WriteFile("/etc/velminfo.conf", "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n");
            testsupport::ClearSyslog();
            EXPECT_EQ(MigrateCheckDomainConf(kTestStepEnv), 0);
            EXPECT_TRUE(SyslogContains(c.log)) << c.log;
            if (!c.leaves) {
                EXPECT_EQ(ReadFile(VELM_SMB_CONF), c.smb);
                continue;
            }
            EXPECT_EQ(ReadFile("/etc/velminfo.conf"),
                      "domainjoined=\"no\"\nenableduserhome=\"no\"\n");
            VELMWININFO info{};
            // After removal the machine is in workgroup mode, named "WorkGroup" instead of the
            // former CORP.
            ASSERT_EQ(VELMWinQuery(&info), 0);
            EXPECT_EQ(info.mode, VELM_WIN_MODE_WORKGROUP);
            EXPECT_STREQ(info.name, "WorkGroup");
            std::string out;
            // testparm -s parses the smb configuration; exit 0 means Samba accepts the rewritten
            // file.
            EXPECT_EQ(Shell("testparm -s " VELM_SMB_CONF, &out), 0) << out;
            const auto once = Files();
            testsupport::ClearSyslog();
            // The second run finds no ADS setup, logs it as not enabled and changes no file.
            EXPECT_EQ(MigrateCheckDomainConf(kTestStepEnv), 0);
            EXPECT_TRUE(SyslogContains("is_support: 0, is_enabled: 0"));
            EXPECT_EQ(Files(), once);
        }
    });
}

// Leaving the domain ends domain mode, so the step never runs again: a key it could not
// write fails the step, whether the write itself fails or the lock is not obtained.
TEST_F(NetworkSteps, CheckDomainConfFailsWhenItsWritesFail)
{
    InRoot([&] {
        const std::string ads =
            "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tworkgroup=CORP\n";
        const std::string joined = "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n";
        const std::string lockFile = "/tmp/lock/lock_velminfo";
        for (const char* how : {"lock held by another program", "file cannot be replaced"}) {
            Defaults("supportdomain=\"no\"\n");
            WriteFile(VELM_SMB_CONF, ads);
            WriteFile("/etc/velminfo.conf", joined);
            testsupport::ClearSyslog();
            int holder = -1;
            // Only the first round takes the lock; the second makes the file's replacement fail
            // instead.
            const bool locked = std::string(how).starts_with("lock");
            if (locked) {
                fs::create_directories("/tmp/lock");
                // The test process holds an exclusive flock on the lock file of /etc/velminfo.conf
                // for the whole call, so the step cannot obtain it.
                holder = open(lockFile.c_str(), O_RDONLY | O_CREAT, 0644);
                ASSERT_GE(holder, 0);
                ASSERT_EQ(flock(holder, LOCK_EX), 0);
            } else {
                // A mount point cannot be renamed over: the atomic rewrite fails.
                ASSERT_EQ(
                    mount("/etc/velminfo.conf", "/etc/velminfo.conf", nullptr, MS_BIND, nullptr),
                    0);
            }
            // Both ways the step must fail, since a run that leaves the domain but keeps the keys
            // would not come again.
            EXPECT_EQ(MigrateCheckDomainConf(kTestStepEnv), -1) << how;
            // The lock or the bind mount is released before the checks, so the reads and the next
            // round see the plain file.
            if (locked)
                close(holder);
            else
                ASSERT_EQ(umount("/etc/velminfo.conf"), 0);
            EXPECT_TRUE(SyslogContains("set domain config fail, errno=[0x")) << how;
            EXPECT_TRUE(
                SyslogContains("[MigrateCheckDomainConf] Failed to removing config of domain"))
                << how;
            // Neither key was written: the file is byte for byte as before.
            EXPECT_EQ(ReadFile("/etc/velminfo.conf"), joined) << how;
        }
    });
}

TEST_F(NetworkSteps, CheckRegisterNic)
{
    InRoot([&] {
        // A network namespace of the test's own with the interfaces eth0 and eth1.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        ASSERT_EQ(Shell("ip link add eth0 type veth peer name eth1"), 0);
        // Unknown names (eth9) and empty entries are dropped from the list; a list whose names all
        // exist, or an empty one, leaves the file untouched byte for byte.
        struct {
            const char* list;
            const char* after; // nullptr: the file is left as it was
        } cases[] = {
            {"eth0,eth9", "eth0"},  {"eth9", ""},  {"eth1,,eth0", "eth1,eth0"},
            {"eth0,eth1", nullptr}, {"", nullptr},
        };
        for (const auto& c : cases) {
            const std::string before =
                std::string("[global]\n  register nic = ") + c.list + "\n  server signing = auto\n";
            WriteFile(VELM_SMBINFO_CONF, before);
            EXPECT_EQ(MigrateCheckRegisterNic(kTestStepEnv), 0) << c.list;
            VELMSMBINFO info;
            // Read back through the settings API: the cleaned list is stored and the server
            // signing value survives.
            ASSERT_EQ(VELMSmbInfoGet(&info), 0);
            if (!c.after) {
                EXPECT_EQ(ReadFile(VELM_SMBINFO_CONF), before) << c.list;
                continue;
            }
            EXPECT_STREQ(info.registerNic, c.after) << c.list;
            EXPECT_STREQ(info.serverSigning, "auto");
            // A second run on the cleaned list must not change the file.
            const std::string once = ReadFile(VELM_SMBINFO_CONF);
            EXPECT_EQ(MigrateCheckRegisterNic(kTestStepEnv), 0);
            EXPECT_EQ(ReadFile(VELM_SMBINFO_CONF), once);
        }
        fs::remove(VELM_SMBINFO_CONF);
        // A directory in place of the settings file makes reading fail, and the step returns -1.
        fs::create_directories(VELM_SMBINFO_CONF); // unreadable settings fail the step
        EXPECT_EQ(MigrateCheckRegisterNic(kTestStepEnv), -1);
    });
}

TEST_F(NetworkSteps, DomainDns)
{
    InRoot([&] {
        // An IPv4 or IPv6 server becomes a tab-separated nameserver line; a host name or a
        // malformed IPv6 value fails with nothing written; no key is a 0 with nothing written.
        struct {
            const char* info;
            int result;
            const char* resolv; // nullptr: not written
        } cases[] = {
            {"a=1\ndomain_dns=\"10.1.1.1\"\nb=2\n", 0, "nameserver\t10.1.1.1\n"},
            {"domain_dns=\"2001:db8:1234:5678:9abc:def0:1234:5678\"\n", 0,
             "nameserver\t2001:db8:1234:5678:9abc:def0:1234:5678\n"},
            {"a=1\ndomain_dns=\"corp-dc\"\nb=2\n", -1, nullptr},
            {"domain_dns=\"2001:0db8:0000:0000:0000:ff00:0042:8329:extra-text\"\n", -1, nullptr},
            {"a=1\nb=2\n", 0, nullptr},
        };
        for (const auto& c : cases) {
            // Both resolver files are removed so each case starts without them.
            fs::remove(VELM_RESOLV_STATIC);
            fs::remove(VELM_RESOLV_CONF);
            WriteFile("/etc/velminfo.conf", c.info);
            EXPECT_EQ(UpdateDomainDns(kTestStepEnv), c.result) << c.info;
            EXPECT_EQ(ReadOr(VELM_RESOLV_STATIC), c.resolv ? c.resolv : "<missing>") << c.info;
            if (c.resolv) {
                EXPECT_EQ(ReadFile(VELM_RESOLV_CONF), c.resolv);
            }
            const std::string after = ReadFile("/etc/velminfo.conf");
            // The key is removed in every case, also when its value was refused; only a failed
            // write keeps it, as below.
            EXPECT_EQ(after.find("domain_dns"), std::string::npos) << c.info;
            EXPECT_EQ(UpdateDomainDns(kTestStepEnv), 0); // the key is gone: nothing to do
        }
        // The DNS files cannot be written: the server stays recorded for the next start.
        fs::remove(VELM_RESOLV_STATIC);
        // A directory where the static resolver file goes makes the write fail.
        fs::create_directories(VELM_RESOLV_STATIC);
        WriteFile("/etc/velminfo.conf", "domain_dns=\"10.1.1.1\"\n");
        EXPECT_EQ(UpdateDomainDns(kTestStepEnv), -1);
        EXPECT_EQ(ReadFile("/etc/velminfo.conf"), "domain_dns=\"10.1.1.1\"\n");
        // remove_all because the path is a directory now.
        fs::remove_all(VELM_RESOLV_STATIC);
    });
}

// The resolver configuration a person or the network set up keeps everything but its
// servers: only the "nameserver" lines are replaced, byte for byte, and the C library's
// resolver (this process runs in the private root, so /etc/resolv.conf is the test's file)
// reads the search list and options as before, with the one new server.
TEST_F(NetworkSteps, DomainDnsKeepsTheResolverSettings)
{
    InRoot([&] {
        // First case: every nameserver line starting at column 0 goes, and one new line takes the
        // first one's place; the indented and ";" lines stay, and the last unterminated server
        // line goes too. Second case: with no server, the unterminated last line gets a newline
        // and the server is appended, CRLF kept.
        const struct {
            const char* name;
            std::string before, after; // of /etc/resolv.conf
        } cases[] = {
            {"written by a DHCP client",
             "# written by the DHCP client\n"
             "search corp.example lab.example\n"
             "nameserver 192.0.2.1\n"
             "options ndots:2 timeout:3\n"
             "nameserver\t192.0.2.2\n"
             " nameserver 192.0.2.9\n" // indented: no server line to the resolver
             "; nameserver 192.0.2.8\n"
             "nameserver 192.0.2.3",
             "# written by the DHCP client\n"
             "search corp.example lab.example\n"
             "nameserver\t10.1.1.1\n"
             "options ndots:2 timeout:3\n"
             " nameserver 192.0.2.9\n"
             "; nameserver 192.0.2.8\n"},
            {"no server, CRLF, no final newline", "domain corp.example\r\noptions rotate",
             "domain corp.example\r\noptions rotate\nnameserver\t10.1.1.1\n"},
        };
        for (const auto& c : cases) {
            WriteFile(VELM_RESOLV_CONF, c.before);
            // The static file is rewritten the same way: its comment stays, its server line is
            // replaced.
            WriteFile(VELM_RESOLV_STATIC, "# static\nnameserver 192.0.2.7\n");
            WriteFile("/etc/velminfo.conf", "domain_dns=\"10.1.1.1\"\n");
            EXPECT_EQ(UpdateDomainDns(kTestStepEnv), 0) << c.name;
            EXPECT_EQ(ReadFile(VELM_RESOLV_CONF), c.after) << c.name;
            EXPECT_EQ(ReadFile(VELM_RESOLV_STATIC), "# static\nnameserver\t10.1.1.1\n") << c.name;

            // The same servers again: neither file is rewritten.
            struct stat before {
            }, after{};
            // An unchanged inode after setting the same single server shows the file was left in
            // place, not replaced by a new one.
            ASSERT_EQ(stat(VELM_RESOLV_CONF, &before), 0);
            vlibc::UniqueList servers(VLIBCSzListAlloc(0));
            ASSERT_GE(VLIBCSzListPush(HandleRef(servers), "10.1.1.1"), 0);
            EXPECT_EQ(VELMNetDnsServerSet(servers.get()), 0);
            ASSERT_EQ(stat(VELM_RESOLV_CONF, &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        }
        // The resolver's own reading of the first file.
        WriteFile(VELM_RESOLV_CONF, cases[0].before);
        WriteFile("/etc/velminfo.conf", "domain_dns=\"10.1.1.1\"\n");
        ASSERT_EQ(UpdateDomainDns(kTestStepEnv), 0);
        // res_init rereads /etc/resolv.conf: one server, both search domains, ndots:2, and
        // timeout:3 as the retransmit time.
        ASSERT_EQ(res_init(), 0);
        ASSERT_EQ(_res.nscount, 1);
        char address[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &_res.nsaddr_list[0].sin_addr, address, sizeof address);
        EXPECT_STREQ(address, "10.1.1.1");
        ASSERT_NE(_res.dnsrch[0], nullptr);
        EXPECT_STREQ(_res.dnsrch[0], "corp.example");
        ASSERT_NE(_res.dnsrch[1], nullptr);
        EXPECT_STREQ(_res.dnsrch[1], "lab.example");
        EXPECT_EQ(_res.ndots, 2u);
        EXPECT_EQ(_res.retrans, 3);
    });
}

TEST_F(NetworkSteps, NsswitchOrder)
{
    InRoot([&] {
        // The old file lists winbind after files for passwd, ldap before winbind for shadow,
        // nothing extra for group; hosts must never change.
        const std::string old = "passwd: files winbind\nshadow: files ldap winbind\n"
                                "group: files\nhosts: files dns\n";
        // LDAP bound puts ldap before winbind in passwd, shadow and group; domain joined alone
        // puts winbind first; neither leaves the file as it was.
        struct {
            const char* info;
            std::string after;
        } cases[] = {
            {"ldapbinded=\"yes\"\ndomainjoined=\"yes\"\n", // LDAP takes precedence
             "passwd: files ldap winbind\nshadow: files ldap winbind\n"
             "group: files ldap winbind\nhosts: files dns\n"},
            {"domainjoined=\"yes\"\n", "passwd: files winbind ldap\nshadow: files winbind ldap\n"
                                       "group: files winbind ldap\nhosts: files dns\n"},
            {"ldapbinded=\"no\"\n", old},
        };
        for (const auto& c : cases) {
            WriteFile("/etc/nsswitch.conf", old);
            WriteFile("/etc/velminfo.conf", c.info);
            EXPECT_EQ(UpdateNsswitchConf(kTestStepEnv), 0) << c.info;
            EXPECT_EQ(ReadFile("/etc/nsswitch.conf"), c.after) << c.info;
            // The inode is compared after a second run to show it does not rewrite the file.
            struct stat first {
            }, again{};
            ASSERT_EQ(stat("/etc/nsswitch.conf", &first), 0);
            EXPECT_EQ(UpdateNsswitchConf(kTestStepEnv), 0);
            EXPECT_EQ(ReadFile("/etc/nsswitch.conf"), c.after) << "second run, " << c.info;
            ASSERT_EQ(stat("/etc/nsswitch.conf", &again), 0);
            EXPECT_EQ(again.st_ino, first.st_ino) << "second run rewrites, " << c.info;
            std::string out;
            // getent reads the rewritten file through the C library's name service; root must
            // still be found.
            EXPECT_EQ(Shell("getent passwd root", &out), 0) << out; // the C library reads it
        }
        // No nsswitch file and no defaults to restore it: the step fails and logs it.
        fs::remove("/etc/nsswitch.conf"); // and no defaults to restore it from
        WriteFile("/etc/velminfo.conf", "domainjoined=\"yes\"\n");
        EXPECT_EQ(UpdateNsswitchConf(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("Failed to set winbind to [/etc/nsswitch.conf]"));
        // Put back for any later code in this root.
        WriteFile("/etc/nsswitch.conf", old);
    });
}

TEST_F(NetworkSteps, HostnameFile)
{
    InRoot([&] {
        // A UTS namespace of the test's own: whatever names the system here, the machine keeps
        // its name. The real tool is kept aside first, to hold the step's rule against its own.
        ASSERT_EQ(unshare(CLONE_NEWUTS), 0);
        const std::string tool = "/usr/local/lib/hostname-tool";
        // The real tool is copied aside once: only when no copy exists yet and /bin/hostname is
        // not a "#!" script, i.e. not a recorder from an earlier run.
        if (!fs::exists(tool) && fs::exists("/bin/hostname") &&
            ReadFile("/bin/hostname").rfind("#!", 0) != 0) {
            fs::create_directories(fs::path(tool).parent_path());
            fs::copy_file("/bin/hostname", tool);
        }
        // Recorders in place of the programs.
        Executable("/bin/hostname", "#!/bin/sh\necho \"$@\" >> /tmp/recorded/hostname\n");
        Executable("/sbin/initctl", "#!/bin/sh\necho \"$@\" >> /tmp/recorded/initctl\n");
        Executable("/usr/sbin/syslog-ng", "#!/bin/sh\n");
        WriteFile("/etc/sysconfig/network", "NETWORKING=yes\nHOSTNAME=nas-1.lan\n");
        WriteFile("/etc/hostname", "old\n");
        // Mode 0640 must survive the rewrite.
        chmod("/etc/hostname", 0640);
        ASSERT_EQ(UpdateHostnameFile(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/hostname"), "nas-1.lan\n");
        struct stat st;
        ASSERT_EQ(stat("/etc/hostname", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(ReadFile("/tmp/recorded/hostname"), "nas-1.lan\n");
        // After setting the name the step asks initctl to reload syslog-ng.
        EXPECT_EQ(ReadFile("/tmp/recorded/initctl"), "reload syslog-ng\n");
        ASSERT_EQ(UpdateHostnameFile(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile("/etc/hostname"), "nas-1.lan\n");

        // Names the tool refuses never reach the file or the program; the others do. The real
        // tool, where there is one, agrees on each.
        const struct {
            // Refused: option-like, spaces, shell characters, more than 64 characters, empty
            // labels, labels starting or ending in a hyphen, underscores and the empty name;
            // accepted: exactly 64 characters, inner double hyphens, uppercase and all-digit
            // labels.
            std::string name;
            bool valid;
        } names[] = {
            {"-F/etc/shadow", false},
            {"a b", false},
            {"a;reboot", false},
            {std::string(65, 'a'), false},
            {"a..b", false},
            {"a-", false},
            {".lan", false},
            {"nas.", false},
            {"nas.-x", false},
            {"nas-.x", false},
            {"a_b", false},
            {"", false},
            {std::string(64, 'a'), true},
            {"a--b.0", true},
            {"NAS-2", true},
            {"10.0.0.1", true},
        };
        // Tracks what the file must hold: an accepted name replaces it, a refused one leaves the
        // previous name.
        std::string stored = ReadFile("/etc/hostname");
        for (const auto& n : names) {
            // The name is given quoted, as the network file may write it.
            WriteFile("/etc/sysconfig/network", "HOSTNAME=\"" + n.name + "\"\n");
            // The recorder's output is removed so its presence shows the program ran in this
            // round.
            fs::remove("/tmp/recorded/hostname");
            testsupport::ClearSyslog();
            EXPECT_EQ(UpdateHostnameFile(kTestStepEnv), n.valid ? 0 : -1) << n.name;
            if (n.valid) stored = n.name + "\n";
            EXPECT_EQ(ReadFile("/etc/hostname"), stored) << n.name;
            EXPECT_EQ(ReadOr("/tmp/recorded/hostname"), n.valid ? stored : "<missing>") << n.name;
            // The empty name is refused without the "invalid HOSTNAME" line, so that check is
            // skipped for it.
            if (!n.valid && !n.name.empty()) {
                EXPECT_TRUE(SyslogContains("invalid HOSTNAME")) << n.name;
            }
            if (fs::exists(tool) && !n.name.empty()) {
                // The name follows "--", so a leading hyphen is not an option to the tool; single
                // quotes pass it to the shell as one word.
                EXPECT_EQ(Shell(tool + " -- '" + n.name + "'") == 0, n.valid)
                    << "the tool on " << n.name;
            }
        }

        // Without a HOSTNAME key the step fails and logs the lookup error.
        WriteFile("/etc/sysconfig/network", "NETWORKING=yes\n");
        EXPECT_EQ(UpdateHostnameFile(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("failed to get HOSTNAME from /etc/sysconfig/network[0x2000"));
        WriteFile("/etc/sysconfig/network", "HOSTNAME=nas-2\n");
        // A hostname program exiting 1 fails the step, and the failed command is logged.
        Executable("/bin/hostname", "#!/bin/sh\nexit 1\n");
        EXPECT_EQ(UpdateHostnameFile(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("failed to exec /bin/hostname nas-2["));
    });
}

TEST_F(NetworkSteps, RecycleBinConf)
{
    InRoot([&] {
        // VELMShareSet returns 1 once the share is stored.
        VELMSHARE share{};
        strcpy(share.name, "docs");
        strcpy(share.path, "/volume1/docs");
        ASSERT_EQ(VELMShareSet(&share), 1);
        // The global key "yes" turns the recycle bin on for each share, and the key is removed,
        // leaving the file empty.
        WriteFile("/etc/velminfo.conf", "cifs_recycle_bin_enabled=\"yes\"\n");
        EXPECT_EQ(UpdateRecycleBinConf(kTestStepEnv), 0);
        ASSERT_EQ(VELMShareGet("docs", &share), 1);
        EXPECT_EQ(share.recycleBin, 1);
        EXPECT_EQ(ReadFile("/etc/velminfo.conf"), "");
        // With the key gone the second run has nothing to do and returns 0.
        EXPECT_EQ(UpdateRecycleBinConf(kTestStepEnv), 0);

        fs::remove_all(VELM_SHARE_DB);
        // A directory in place of the share database makes reading it fail: -1, and the key stays
        // for the next start.
        fs::create_directories(VELM_SHARE_DB); // the share database cannot be read
        WriteFile("/etc/velminfo.conf", "cifs_recycle_bin_enabled=\"yes\"\n");
        EXPECT_EQ(UpdateRecycleBinConf(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("Upgrade recycle bin conf failed. [0x"));
        EXPECT_EQ(ReadFile("/etc/velminfo.conf"), "cifs_recycle_bin_enabled=\"yes\"\n");
    });
}

} // namespace
