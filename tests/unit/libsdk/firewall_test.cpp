// Firewall service definitions: the dst.ports text, and service files that Python's
// configparser reads back with every value as written.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc_err.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One UDP port with 0 as its end; the compose cases show a lone port written as just "69/udp", the
// same text an end equal to the start gives (80,80 gives "80/tcp").
const VELM_FW_PORT kTftpPort = {69, 0, VELM_FW_PROTO_UDP};

// Fills every text field with fixed values so only the id and ports vary; ports is kept as a
// pointer, so the array must outlive the returned struct.
VELM_FW_SERVICE Service(const char* id, const VELM_FW_PORT* ports, int count)
{
    VELM_FW_SERVICE s{};
    s.id = id;
    s.title = "TFTP";
    // Each section and key pair is written joined as "section:key", e.g.
    // title_key="firewall:firewall_service_opt_tftp".
    s.titleSection = "firewall";
    s.titleKey = "firewall_service_opt_tftp";
    s.desc = "TFTP";
    s.descSection = "firewall";
    s.descKey = "firewall_service_desc_tftp";
    // Non-zero is written as port_forward="yes" and zero as "no", as the replace test checks.
    s.portForward = 1;
    s.dstPorts = ports;
    s.dstPortCount = count;
    return s;
}

// "section.key=value" lines of every entry, as configparser reads the file.
std::string ConfigParserDump(const std::string& file)
{
    // With interpolation off, configparser keeps any '%' in a value as written, and 2>&1 puts its
    // parse errors into the returned text, which the "Error" check below relies on.
    return testsupport::Shell(
        "/usr/bin/python3 -c 'import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.read_file(open(sys.argv[1]))\n"
        "[print(s+\".\"+k+\"=\"+v) for s in c.sections() for k,v in c[s].items()]' " +
        file + " 2>&1");
}

} // namespace

TEST(FirewallPortCompose, ListsAndBadPorts)
{
    // Refused here: port 0, a port above 65535, an end below its start, protocol values 0 and 4,
    // and an empty list.
    struct {
        std::vector<VELM_FW_PORT> ports;
        const char* text; // nullptr: refused with 0x0D00
    } cases[] = {
        {{{69, 0, VELM_FW_PROTO_UDP}}, "69/udp"},
        {{{80, 80, VELM_FW_PROTO_TCP}, {6000, 6010, VELM_FW_PROTO_ALL}}, "80/tcp,6000:6010/all"},
        {{{1, 65535, VELM_FW_PROTO_TCP}}, "1:65535/tcp"},
        {{{0, 0, VELM_FW_PROTO_TCP}}, nullptr},
        {{{65536, 0, VELM_FW_PROTO_TCP}}, nullptr},
        {{{90, 80, VELM_FW_PROTO_TCP}}, nullptr},
        {{{80, 0, 0}}, nullptr},
        {{{80, 0, 4}}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        // Starts empty so a refused call still leaves a valid string; for refused cases only the
        // return value and error are checked.
        char text[64] = "";
        int ret =
            VELMFirewallPortCompose(c.ports.data(), static_cast<int>(c.ports.size()), text, 64);
        if (c.text) {
            // On success the return is the text length without its terminator, e.g. 20 for
            // "80/tcp,6000:6010/all".
            EXPECT_EQ(ret, static_cast<int>(strlen(c.text)));
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(ret, -1) << c.ports.size();
            EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        }
    }
    // Six bytes cannot hold "69/udp" plus its terminator (seven), so the call must return -1 with
    // the buffer-too-small error.
    char small[6];
    EXPECT_EQ(VELMFirewallPortCompose(&kTftpPort, 1, small, sizeof(small)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
}

TEST(FirewallServiceSet, NewFileThenReplaceKeepsOtherSections)
{
    TempDir dir;
    const std::string file = dir.file("velm_tftpsys.sc");
    VELM_FW_SERVICE tftp = Service("TFTP", &kTftpPort, 1);
    ASSERT_EQ(VELMFirewallServiceSet(dir.path().c_str(), "velm_tftpsys.sc", &tftp), 0);
    // Values are stored inside double quotes, and configparser keeps those quotes as part of each
    // value, as the dump shows.
    const std::string expected = "[TFTP]\n"
                                 "title=\"TFTP\"\n"
                                 "title_key=\"firewall:firewall_service_opt_tftp\"\n"
                                 "desc=\"TFTP\"\n"
                                 "desc_key=\"firewall:firewall_service_desc_tftp\"\n"
                                 "port_forward=\"yes\"\n"
                                 "dst.ports=\"69/udp\"\n";
    EXPECT_EQ(ReadFile(file), expected);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Masking with 07777 drops the file type bits, so only permission and special bits are
    // compared.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ConfigParserDump(file), "TFTP.title=\"TFTP\"\n"
                                      "TFTP.title_key=\"firewall:firewall_service_opt_tftp\"\n"
                                      "TFTP.desc=\"TFTP\"\n"
                                      "TFTP.desc_key=\"firewall:firewall_service_desc_tftp\"\n"
                                      "TFTP.port_forward=\"yes\"\n"
                                      "TFTP.dst.ports=\"69/udp\"\n");

    // Storing it again changes nothing; a changed service replaces its section in place,
    // between sections (and a last line without its newline) that stay as they were.
    ASSERT_EQ(VELMFirewallServiceSet(dir.path().c_str(), "velm_tftpsys.sc", &tftp), 0);
    EXPECT_EQ(ReadFile(file), expected);
    // Puts a comment line and section A before the service and section B after it, with B's last
    // line lacking its newline.
    WriteFile(file, "# services\n[A]\ntitle=\"a\"\n" + expected + "[B]\ntitle=\"b\"");
    const VELM_FW_PORT ports[] = {{69, 0, VELM_FW_PROTO_ALL}, {7000, 7001, VELM_FW_PROTO_TCP}};
    tftp = Service("TFTP", ports, 2);
    tftp.portForward = 0;
    ASSERT_EQ(VELMFirewallServiceSet(dir.path().c_str(), "velm_tftpsys.sc", &tftp), 0);
    std::string changed = expected;
    // Derives the expected section: "yes" becomes "no", and 69/udp becomes the two-port text.
    changed.replace(changed.find("\"yes\""), 5, "\"no\"");
    changed.replace(changed.find("69/udp"), 6, "69/all,7000:7001/tcp");
    EXPECT_EQ(ReadFile(file), "# services\n[A]\ntitle=\"a\"\n" + changed + "[B]\ntitle=\"b\"");
    VELM_FW_SERVICE other = Service("C-1", &kTftpPort, 1);
    ASSERT_EQ(VELMFirewallServiceSet(dir.path().c_str(), "velm_tftpsys.sc", &other), 0);
    // A new id goes after the last section, and the newline missing from B's last line is added
    // before "[C-1]".
    EXPECT_NE(ReadFile(file).find("[B]\ntitle=\"b\"\n[C-1]\n"), std::string::npos);
    // An absent "Error" means configparser still parses the four-section file; the dump is printed
    // on failure.
    EXPECT_EQ(ConfigParserDump(file).find("Error"), std::string::npos) << ConfigParserDump(file);
}

TEST(FirewallServiceSet, RefusesNamesAndValuesThatWouldChangeTheFile)
{
    TempDir dir;
    VELM_FW_SERVICE good = Service("TFTP", &kTftpPort, 1);
    // Refused inputs: a relative or null directory, a file name that leaves the directory or is
    // "..", an id holding "]" or empty, and a title holding a quote, a newline or null.
    struct {
        const char* dir;
        const char* file;
        const char* id;
        const char* title;
    } cases[] = {
        {"relative", "x.sc", "TFTP", "TFTP"},
        {nullptr, "x.sc", "TFTP", "TFTP"},
        {dir.path().c_str(), "../x.sc", "TFTP", "TFTP"},
        {dir.path().c_str(), "..", "TFTP", "TFTP"},
        {dir.path().c_str(), "x.sc", "TF]TP", "TFTP"},
        {dir.path().c_str(), "x.sc", "", "TFTP"},
        {dir.path().c_str(), "x.sc", "TFTP", "a\"b"},
        {dir.path().c_str(), "x.sc", "TFTP", "a\nb"},
        {dir.path().c_str(), "x.sc", "TFTP", nullptr},
    };
    for (const auto& c : cases) {
        VELM_FW_SERVICE s = good;
        s.id = c.id;
        s.title = c.title;
        // Cleared first so a stale EINVAL from an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(VELMFirewallServiceSet(c.dir, c.file, &s), -1) << c.file << " " << c.id;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(errno, EINVAL);
    }
    // A port count of 0 is refused, and the failed call must leave no file behind.
    VELM_FW_SERVICE noPorts = Service("TFTP", &kTftpPort, 0);
    EXPECT_EQ(VELMFirewallServiceSet(dir.path().c_str(), "x.sc", &noPorts), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.sc")));
    // A directory that does not exist also fails.
    EXPECT_EQ(VELMFirewallServiceSet(dir.file("missing").c_str(), "x.sc", &good), -1);
}
