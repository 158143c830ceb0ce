// Network, name-service and SMB configuration of the device library, each file handed to
// the program that reads it. The files have fixed paths, so the tests run in a private root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Runs a shell command line; its exit status, its output in *out.
int Shell(const std::string& command, std::string* out = nullptr)
{
    // Every call writes through this one fixed file in /tmp, overwriting the previous output.
    const std::string file = "/tmp/net-config-test.out";
    // Both stdout and stderr are redirected, so a tool's error messages reach *out.
    const int status = system((command + " > " + file + " 2>&1").c_str());
    if (out) *out = ReadFile(file);
    // system returns a wait status: a normal exit gives the command's exit code; anything else,
    // such as death by a signal, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fixture for tests that write the library's fixed configuration paths; InRoot keeps those writes
// inside a private root.
class ConfigFiles : public ::testing::Test {
  protected:
    // Runs `body` in a root of its own with the directories of the network settings.
    static void InRoot(const std::function<void()>& body)
    {
        testsupport::InPrivateRoot([&] {
            // Made before the body so its writes under these directories find their parents.
            for (const char* dir : {VELM_NET_SCRIPTS_DIR, "/etc.defaults"})
                std::filesystem::create_directories(dir);
            body();
        });
    }
};

TEST(NetAddress, Checks)
{
    struct {
        const char* text;
        int host, netmask;
    } cases[] = {
        {"10.0.0.1", 1, 0},
        {"223.255.255.1", 1, 0},
        {"1.0.0.0", 1, 0},
        {"127.0.0.1", 0, 0},
        {"0.1.2.3", 0, 0},
        {"224.0.0.1", 0, 0},
        {"255.255.255.0", 0, 1},
        {"255.255.255.128", 0, 1},
        {"255.255.255.255", 0, 1},
        {"128.0.0.0", 1, 1},
        {"255.0.255.0", 0, 0},
        {"0.0.0.0", 0, 0},
        {"10.0.0", 0, 0},
        {"10.0.0.1.2", 0, 0},
        {"10.0.0.256", 0, 0},
        {"10.0.0.01x", 0, 0},
        {" 10.0.0.1", 0, 0},
        {"10.0.0.0001", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VELMNetIPv4HostValid(c.text), c.host) << c.text;
        EXPECT_EQ(VELMNetIPv4NetmaskValid(c.text), c.netmask) << c.text;
    }
    unsigned int address = 0;
    ASSERT_EQ(VELMNetIPv4Parse("192.168.1.20", &address), 1);
    // The result has the first octet highest: 192, 168, 1 and 20 are 0xC0, 0xA8, 0x01 and 0x14,
    // giving 0xC0A80114.
    EXPECT_EQ(address, 0xC0A80114u);
    EXPECT_EQ(VELMNetIPv6Valid("fe80::1"), 1);
    // A dotted IPv4 address is not accepted by the IPv6 check.
    EXPECT_EQ(VELMNetIPv6Valid("10.0.0.1"), 0);
}

TEST(NetInterfaces, EnumeratesThePresentOnes)
{
    PSZLIST list = VLIBCSzListAlloc(0);
    // Fills the list and returns its count, which must include loopback "lo" and stay within
    // VELM_NET_IF_MAX.
    const int count = VELMNetIfEnum(&list);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, VELM_NET_IF_MAX);
    EXPECT_GE(VLIBCSzListFind(list, "lo"), 0);
    VLIBCSzListFree(list);
}

TEST_F(ConfigFiles, DnsServers)
{
    InRoot([&] {
        // No earlier files: the machine's own lines would stay beside the servers.
        std::filesystem::remove(VELM_RESOLV_STATIC);
        std::filesystem::remove(VELM_RESOLV_CONF);
        PSZLIST servers = VLIBCSzListAlloc(0);
        VLIBCSzListPush(&servers, "10.1.1.1");
        VLIBCSzListPush(&servers, "2001:db8::53");
        // Each server becomes a "nameserver" line with a tab, in list order, and the same text is
        // written to both files.
        ASSERT_EQ(VELMNetDnsServerSet(servers), 0);
        const std::string expected = "nameserver\t10.1.1.1\nnameserver\t2001:db8::53\n";
        EXPECT_EQ(ReadFile(VELM_RESOLV_STATIC), expected);
        EXPECT_EQ(ReadFile(VELM_RESOLV_CONF), expected);

        // Index 1 is the IPv6 entry; replacing it with a non-address fails the whole call, and the
        // unchanged static file shows the valid first server is not written either.
        VLIBCSzListSet(&servers, 1, "no-address");
        EXPECT_EQ(VELMNetDnsServerSet(servers), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(ReadFile(VELM_RESOLV_STATIC), expected); // nothing written
        VLIBCSzListFree(servers);
    });
}

TEST_F(ConfigFiles, BridgeFileIsSourcedByTheShell)
{
    InRoot([&] {
        VELMBRIDGECONF conf{};
        strcpy(conf.device, "gbr");
        strcpy(conf.primary, "gwlan");
        conf.localLan = 1;
        strcpy(conf.ipAddr, "10.0.1.1");
        strcpy(conf.netmask, "255.255.255.0");
        const std::string file = VELM_NET_SCRIPTS_DIR "/ifcfg-gbr";
        // A 0600 file already in place shows the new text replaces the old entirely while the file
        // keeps its mode.
        WriteFile(file, "old=1\n");
        chmod(file.c_str(), 0600);
        ASSERT_EQ(VELMNetBridgeSet(&conf), 0);
        // localLan 1 is written as LOCAL_LAN=yes; the file must hold exactly these eight lines in
        // this order.
        EXPECT_EQ(ReadFile(file), "DEVICE=gbr\nTYPE=bridge\nPRIMARY=gwlan\nLOCAL_LAN=yes\n"
                                  "ONBOOT=no\nBOOTPROTO=static\nIPADDR=10.0.1.1\n"
                                  "NETMASK=255.255.255.0\n");
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u); // the replaced file's mode
        std::string out;
        // dash sources the file; the trailing "." after $BRIDGE shows BRIDGE stays unset, since
        // the output ends in " .".
        EXPECT_EQ(
            Shell("dash -c '. " + file + " && echo $DEVICE $TYPE $IPADDR $NETMASK $BRIDGE.'", &out),
            0);
        EXPECT_EQ(out, "gbr bridge 10.0.1.1 255.255.255.0 .\n");

        // Device names with a space, a semicolon, a leading dash, or empty are refused.
        for (const char* bad : {"g br", "gbr;x", "-x", ""}) {
            strcpy(conf.device, bad);
            EXPECT_EQ(VELMNetBridgeSet(&conf), -1) << bad;
        }
    });
}

TEST_F(ConfigFiles, DhcpServerFilesAreAcceptedByTheServer)
{
    InRoot([&] {
        VELMDHCPSERVER conf{};
        strcpy(conf.interface, "gbr");
        strcpy(conf.tag, "gbr");
        strcpy(conf.rangeStart, "10.0.1.2");
        strcpy(conf.rangeEnd, "10.0.1.254");
        strcpy(conf.netmask, "255.255.255.0");
        conf.leaseSeconds = 86400;
        strcpy(conf.router, "10.0.1.1");
        strcpy(conf.dns, "10.0.1.1");
        std::filesystem::remove_all(VELM_DHCPD_DIR); // created on demand
        ASSERT_EQ(VELMDhcpServerSet(&conf, 1), 0);
        // Named from the interface and the tag, both "gbr" here.
        const std::string confFile = VELM_DHCPD_DIR "/dhcpd-gbr-gbr.conf";
        // The range line carries the tag, start, end, netmask and lease seconds in that order;
        // router and DNS become option lines tagged the same way.
        const std::string text = "interface=gbr\n"
                                 "dhcp-range=set:gbr,10.0.1.2,10.0.1.254,255.255.255.0,86400\n"
                                 "dhcp-option=tag:gbr,option:router,10.0.1.1\n"
                                 "dhcp-option=tag:gbr,option:dns-server,10.0.1.1\n";
        EXPECT_EQ(ReadFile(confFile), text);
        // The on/off switch lives in a separate .info file, which is why turning it off below
        // leaves the .conf as it was.
        EXPECT_EQ(ReadFile(VELM_DHCPD_DIR "/dhcpd-gbr-gbr.info"), "enable=\"yes\"\n");
        std::string out;
        // dnsmasq --test only parses the configuration and exits 0 if it accepts it; its output is
        // shown on failure.
        EXPECT_EQ(Shell("dnsmasq --test --conf-file=" + confFile, &out), 0) << out;

        // Turning it off keeps the configuration; the off switch needs only the names.
        VELMDHCPSERVER off{};
        strcpy(off.interface, "gbr");
        strcpy(off.tag, "gbr");
        ASSERT_EQ(VELMDhcpServerSet(&off, 0), 0);
        EXPECT_EQ(ReadFile(VELM_DHCPD_DIR "/dhcpd-gbr-gbr.info"), "enable=\"no\"\n");
        EXPECT_EQ(ReadFile(confFile), text);

        // A refused range must leave the existing .conf unchanged.
        strcpy(conf.rangeEnd, "10.0.1.1"); // ends before it starts
        EXPECT_EQ(VELMDhcpServerSet(&conf, 1), -1);
        EXPECT_EQ(ReadFile(confFile), text);
    });
}

TEST_F(ConfigFiles, NameServiceSwitchEdits)
{
    InRoot([&] {
        // Uneven spacing in the base lines shows that an edit keeps the rest of its line as it
        // was.
        const std::string base = "# services\npasswd:         files\ngroup: files winbind\n"
                                 "shadow: files  ldap   winbind\nhosts: files dns\n";
        // Result 1 means the line changed, 0 that there was nothing to do: the service already
        // there or absent, or no line for the database, where a comment naming it does not count.
        struct {
            const char* database;
            // Removing winbind from "files  ldap   winbind" drops the word with one space before
            // it, leaving "files  ldap  "; adding appends one space and the word.
            const char* service;
            int op;
            int result;
            std::string after;
        } cases[] = {
            {"passwd", "ldap", VELM_NSSWITCH_ADD, 1,
             "# services\npasswd:         files ldap\ngroup: files winbind\n"
             "shadow: files  ldap   winbind\nhosts: files dns\n"},
            {"shadow", "ldap", VELM_NSSWITCH_ADD, 0, base},
            {"shadow", "winbind", VELM_NSSWITCH_REMOVE, 1,
             "# services\npasswd:         files\ngroup: files winbind\n"
             "shadow: files  ldap  \nhosts: files dns\n"},
            {"group", "wins", VELM_NSSWITCH_REMOVE, 0, base},
            {"netgroup", "ldap", VELM_NSSWITCH_ADD, 0, base}, // no line: left alone
            {"services", "files", VELM_NSSWITCH_ADD, 0, base},
        };
        for (const auto& c : cases) {
            // Each case starts from base, so no case depends on an earlier edit.
            WriteFile(VELM_NSSWITCH_CONF, base);
            EXPECT_EQ(VELMNsswitchServiceSet(c.database, c.service, c.op), c.result) << c.database;
            EXPECT_EQ(ReadFile(VELM_NSSWITCH_CONF), c.after) << c.database << " " << c.service;
        }
        // A missing file comes back from the defaults before the edit; without defaults the
        // edit fails.
        std::filesystem::remove(VELM_NSSWITCH_CONF);
        WriteFile(VELM_NSSWITCH_DEFAULT, "passwd: files\n");
        EXPECT_EQ(VELMNsswitchServiceSet("passwd", "winbind", VELM_NSSWITCH_ADD), 1);
        EXPECT_EQ(ReadFile(VELM_NSSWITCH_CONF), "passwd: files winbind\n");
        std::filesystem::remove(VELM_NSSWITCH_CONF);
        std::filesystem::remove(VELM_NSSWITCH_DEFAULT);
        EXPECT_EQ(VELMNsswitchServiceSet("passwd", "winbind", VELM_NSSWITCH_ADD), -1);
        // A database name holding a space is refused.
        EXPECT_EQ(VELMNsswitchServiceSet("pass wd", "ldap", VELM_NSSWITCH_ADD), -1);
    });
}

TEST_F(ConfigFiles, SmbAdvancedSettings)
{
    InRoot([&] {
        VELMSMBINFO info;
        ASSERT_EQ(VELMSmbInfoGet(&info), 0); // no file: empty settings
        EXPECT_STREQ(info.registerNic, "");

        // Keys hold spaces and sit tab-indented under [global]; the unknown key and the [extra]
        // section show that a set keeps them.
        WriteFile(VELM_SMBINFO_CONF, "[global]\n\tregister nic=eth0,eth9\n\tserver signing=auto\n"
                                     "\tother key=kept\n[extra]\n\tx=1\n");
        ASSERT_EQ(VELMSmbInfoGet(&info), 0);
        EXPECT_STREQ(info.registerNic, "eth0,eth9");
        EXPECT_STREQ(info.serverSigning, "auto");
        // A key the file lacks reads as an empty string.
        EXPECT_STREQ(info.enableNt4Enum, "");
        strcpy(info.registerNic, "eth0");
        // Writes the settings VELM_SMBINFO_DOMAIN selects; reading back shows the new registerNic.
        ASSERT_EQ(VELMSmbInfoSet(&info, VELM_SMBINFO_DOMAIN), 0);
        VELMSMBINFO again;
        ASSERT_EQ(VELMSmbInfoGet(&again), 0);
        EXPECT_STREQ(again.registerNic, "eth0");
        const std::string text = ReadFile(VELM_SMBINFO_CONF);
        EXPECT_NE(text.find("\tother key=kept\n"), std::string::npos);
        EXPECT_NE(text.find("[extra]\n\tx=1\n"), std::string::npos);
        EXPECT_EQ(text.find("enable nt4 enum"), std::string::npos); // never set: stays absent
        // A selector of 0x2 is refused.
        EXPECT_EQ(VELMSmbInfoSet(&info, 0x2), -1);
        // A value that would start a new section line is refused.
        strcpy(info.registerNic, "eth0\n[x]");
        EXPECT_EQ(VELMSmbInfoSet(&info, VELM_SMBINFO_DOMAIN), -1);
    });
}

TEST_F(ConfigFiles, DomainQueryAndLeave)
{
    InRoot([&] {
        // The reported name is the realm when security is ads and a realm is set, otherwise the
        // workgroup; the security value matches regardless of case and of spaces around "=".
        struct {
            const char* global;
            int mode;
            const char* name;
        } cases[] = {
            {"\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tworkgroup=CORP\n", VELM_WIN_MODE_ADS,
             "CORP.EXAMPLE"},
            {"\tsecurity = ADS\n\tworkgroup=CORP\n", VELM_WIN_MODE_ADS, "CORP"},
            {"\tsecurity=domain\n\tworkgroup=NT4\n", VELM_WIN_MODE_DOMAIN, "NT4"},
            {"\tsecurity=user\n\tworkgroup=HOME\n", VELM_WIN_MODE_WORKGROUP, "HOME"},
        };
        for (const auto& c : cases) {
            WriteFile(VELM_SMB_CONF,
                      std::string("[global]\n") + c.global + "[docs]\n\tpath=/volume1/docs\n");
            VELMWININFO info{};
            ASSERT_EQ(VELMWinQuery(&info), 0) << c.global;
            EXPECT_EQ(info.mode, c.mode) << c.global;
            EXPECT_STREQ(info.name, c.name) << c.global;
        }

        WriteFile(VELM_SMB_CONF,
                  "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tworkgroup=CORP\n"
                  "\tserver string=velm\n[docs]\n\tpath=/volume1/docs\n");
        // Leaving the ADS domain for a workgroup removes realm, sets the workgroup with its case
        // kept, and leaves other global keys and the share as they were.
        ASSERT_EQ(VELMWinJoin(VELM_WIN_MODE_WORKGROUP, "WorkGroup", "", ""), 0);
        VELMWININFO info{};
        ASSERT_EQ(VELMWinQuery(&info), 0);
        EXPECT_EQ(info.mode, VELM_WIN_MODE_WORKGROUP);
        EXPECT_STREQ(info.name, "WorkGroup");
        const std::string text = ReadFile(VELM_SMB_CONF);
        EXPECT_EQ(text.find("realm"), std::string::npos);
        EXPECT_NE(text.find("\tserver string=velm\n"), std::string::npos);
        EXPECT_NE(text.find("[docs]\n\tpath=/volume1/docs\n"), std::string::npos);
        std::string out;
        // testparm -s checks the file and prints the effective settings; it must exit 0.
        EXPECT_EQ(Shell("testparm -s " VELM_SMB_CONF, &out), 0) << out;
        // Lowercased so the checks below match whatever case testparm prints.
        for (char& ch : out)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(out.find("security = user"), std::string::npos) << out;
        EXPECT_EQ(out.find("realm"), std::string::npos) << out;
        EXPECT_EQ(out.find("security = ads"), std::string::npos) << out;

        // Both joins return -1: an ADS join with credentials here, and a name holding a newline
        // and a section header.
        EXPECT_EQ(VELMWinJoin(VELM_WIN_MODE_ADS, "CORP", "admin", "secret"), -1);
        EXPECT_EQ(VELMWinJoin(VELM_WIN_MODE_WORKGROUP, "A\n[global]", "", ""), -1);
        // Without a [global] section the query fails.
        WriteFile(VELM_SMB_CONF, "[docs]\n\tpath=/x\n");
        EXPECT_EQ(VELMWinQuery(&info), -1);
    });
}

} // namespace
