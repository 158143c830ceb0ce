// Migration steps of stored credentials, in a private root: the forms they write (checked by
// decoding with base64 -d and the cipher), the files read back by dash and configparser,
// that no secret reaches the log, and the whole tables run twice.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "configupdate/credential_forms.h"
#include "configupdate/step_record.h"
#include "configupdate/steps_settings.h"
#include "private_root.h"
#include "test_support.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_env.h"

using namespace settings_steps;

using testsupport::DashValue;
using testsupport::IniValue;
using testsupport::InPrivateRoot;
using testsupport::Put;
using testsupport::ReadFile;
using testsupport::Shell;
using testsupport::SyslogContains;

namespace {

// Stands in "<failed>" for a failed encryption, so the expectations that use it fail visibly
// instead of comparing whatever the buffer held.
std::string Encrypted(const std::string& password)
{
    char out[4096];
    return VLIBCryptSzEncrypt(password.c_str(), out, sizeof out) ? out : "<failed>";
}

// The password behind a stored cipher text, decoded by base64 -d and the cipher.
std::string Decrypt(const std::string& stored)
{
    // Decoding through the system's base64 tool keeps this check independent of the library's own
    // base64 code.
    std::string bytes = Shell("printf %s '" + stored + "' | base64 -d");
    // Trailing zero bytes are dropped before the cipher runs. An intermediate form that carries
    // the terminating zero therefore gives back the password alone. With "abcd", five decoded
    // bytes lose the last one and four are decrypted.
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    // The cipher decrypts in place: input and output are the same buffer, and the length is cast
    // to the int the call takes.
    VELMBufCrypt(reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<int>(bytes.size()), reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

std::string Intermediate(const std::string& password)
{
    std::string out;
    // Passes 4095 as the limit and yields "<failed>" when the conversion refuses, for the same
    // reason as Encrypted.
    return PasswordToIntermediate(password, 4095, &out) ? out : "<failed>";
}

bool LogHolds(const std::string& text)
{
    // Looks at every syslog line, not just the last, so that a secret logged by any earlier
    // message of the step is caught.
    for (const auto& line : testsupport::Syslog())
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

// The intermediate form carries the terminating zero byte only when the password length is
// not a multiple of 3; both cipher forms give the password back.
TEST(CredentialForms, IntermediateAndEncrypted)
{
    struct {
        std::string password;
        // Byte count of the base64 -d output. A password whose length is not a multiple of 3 gets
        // its terminating zero too: "abcd" has 4 characters and decodes to 5 bytes, while "abc"
        // decodes to exactly 3.
        size_t decodedBytes;
    } cases[] = {
        {"abc", 3}, {"abcd", 5}, {"abcde", 6}, {"pass word\"'$", 12}, {"pass word\"'$!", 14}};
    for (const auto& c : cases) {
        const std::string intermediate = Intermediate(c.password);
        // wc -c prints the count followed by a newline, hence the "\n" on the expected side.
        EXPECT_EQ(Shell("printf %s '" + intermediate + "' | base64 -d | wc -c"),
                  std::to_string(c.decodedBytes) + "\n")
            << c.password;
        EXPECT_EQ(Decrypt(intermediate), c.password);
        // The intermediate and the encrypted form differ in text, yet both must decrypt to the
        // same password.
        EXPECT_EQ(Decrypt(Encrypted(c.password)), c.password);
        std::string converted;
        const char* what = "";
        // what points at the reason for a refused conversion, which is streamed into the failure
        // message.
        ASSERT_TRUE(CipherTextToEncrypted(intermediate, 4096, &converted, &what)) << what;
        // Converting the intermediate form must give exactly what direct encryption of the
        // password gives, byte for byte.
        EXPECT_EQ(converted, Encrypted(c.password));
        // Already encrypted: converts to itself.
        ASSERT_TRUE(CipherTextToEncrypted(converted, 4096, &converted, &what)) << what;
        // In this second call the input and output are the same string, so the check also covers a
        // conversion written over its own source.
        EXPECT_EQ(converted, Encrypted(c.password));
    }
}

TEST(EventPassword, PlainToEncryptedInOneWalk)
{
    InPrivateRoot([] {
        // The space and the double quote in the password check that the value is quoted so that
        // dash reads it back whole.
        const std::string password = "Sec ret\"x";
        Put(kInfoFile, "hostname=\"box\"\neventpass=\"" + password + "\"\n");
        testsupport::ClearSyslog();
        // The first step moves the plain eventpass into eventpasscrypted in the intermediate form,
        // and the next expectation checks exactly that form.
        EXPECT_EQ(UpdateEventPassToCrypted(kTestStepEnv), 0);
        EXPECT_EQ(DashValue(kInfoFile, "eventpasscrypted"), Intermediate(password));
        EXPECT_EQ(UpdateEventPassCrypt(kTestStepEnv), 0);
        const std::string once = ReadFile(kInfoFile);
        // The whole file is compared: eventpass is gone, eventpasscrypted takes its place, and the
        // hostname line is untouched.
        EXPECT_EQ(once, "hostname=\"box\"\neventpasscrypted=\"" + Encrypted(password) + "\"\n");
        EXPECT_EQ(Decrypt(DashValue(kInfoFile, "eventpasscrypted")), password);
        // A second run of both steps must find nothing to do. A re-encryption of the encrypted
        // value would change the file.
        EXPECT_EQ(UpdateEventPassToCrypted(kTestStepEnv), 0);
        EXPECT_EQ(UpdateEventPassCrypt(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kInfoFile), once);
        // Neither the password nor its encrypted form may appear in any log line.
        EXPECT_FALSE(LogHolds(password));
        EXPECT_FALSE(LogHolds(Encrypted(password)));
    });
}

// A stored value that does not decode to a whole password stays as it is and fails the step.
TEST(EventPassword, UndecodableValuesStay)
{
    InPrivateRoot([] {
        // Cipher bytes of "a", a zero byte, then of "b": cutting at the zero would keep "a".
        unsigned char bytes[4] = {'a', 0, 'b', 0};
        // The four bytes are encrypted together so that the stored value decodes whole but holds a
        // zero inside the password. A cut at that zero would quietly keep "a".
        VELMBufCrypt(bytes, 4, bytes);
        char withZero[16];
        // length passes the capacity of withZero to the encoder.
        int length = sizeof withZero;
        ASSERT_TRUE(VELMEncodingBase64Encode(bytes, 4, withZero, &length));
        struct {
            // Each case pairs a stored value with the name of the call whose failure the step must
            // log. "not*base64" holds a character outside the base64 alphabet, and "QUJD=" is five
            // characters long with padding, which the decoder refuses.
            std::string stored, message;
        } cases[] = {
            {withZero, "VELMStrCrypt failed"},
            {"not*base64", "VELMEncodingBase64Decode failed"},
            {"QUJD=", "VELMEncodingBase64Decode failed"},
        };
        for (const auto& c : cases) {
            const std::string content = "eventpasscrypted=\"" + c.stored + "\"\n";
            Put(kInfoFile, content);
            testsupport::ClearSyslog();
            // The step returns -1, and the file must then match its former content byte for byte.
            EXPECT_EQ(UpdateEventPassCrypt(kTestStepEnv), -1) << c.stored;
            EXPECT_EQ(ReadFile(kInfoFile), content) << c.stored;
            EXPECT_TRUE(SyslogContains(c.message)) << c.stored;
            // The log names the failing call but never the stored value itself.
            EXPECT_FALSE(LogHolds(c.stored)) << c.stored;
        }
    });
}

TEST(SmsSettings, PasswordAndRetiredProvider)
{
    InPrivateRoot([] {
        const std::string password = "gateway1";
        // The password is stored in the intermediate form with Orange as the selected server. The
        // Orange and clickatell sections both exist, so the test can see which one goes.
        Put(kSmsConf, "[velmsms]\n\tserver=\"Orange\"\n\tuser=\"me\"\n\tpasswd=\"" +
                          Intermediate(password) +
                          "\"\n\tsms_enable=\"yes\"\n"
                          "[Orange]\n\turl=\"http://sms.example/send\"\n"
                          "[clickatell]\n\turl=\"http://click.example/send\"\n");
        testsupport::ClearSyslog();
        // Only the velmsms passwd changes form. IniValue returns the value with its double quotes,
        // so the expectation adds them.
        EXPECT_EQ(UpdateSmsPasswdCrypt(kTestStepEnv), 0);
        EXPECT_EQ(IniValue(kSmsConf, "velmsms", "passwd"), "\"" + Encrypted(password) + "\"");
        // With the retired provider selected, the step turns SMS off, selects clickatell, and
        // empties user and passwd. It also removes the [Orange] section and leaves [clickatell]
        // alone.
        EXPECT_EQ(UpdateSmsProviders(kTestStepEnv), 0);
        const std::map<std::string, std::string> expected = {{"sms_enable", "\"no\""},
                                                             {"server", "\"clickatell\""},
                                                             {"user", "\"\""},
                                                             {"passwd", "\"\""}};
        for (const auto& [key, value] : expected)
            EXPECT_EQ(IniValue(kSmsConf, "velmsms", key), value) << key;
        EXPECT_EQ(IniValue(kSmsConf, "Orange", "url"), "<absent>");
        EXPECT_EQ(IniValue(kSmsConf, "clickatell", "url"), "\"http://click.example/send\"");
        // The file after one pass of both steps; repeating them must leave it byte for byte.
        const std::string once = ReadFile(kSmsConf);
        EXPECT_EQ(UpdateSmsPasswdCrypt(kTestStepEnv), 0);
        EXPECT_EQ(UpdateSmsProviders(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kSmsConf), once);
        EXPECT_FALSE(LogHolds(password));

        // Another provider selected: only the retired section goes.
        Put(kSmsConf, "[velmsms]\n\tserver=\"clickatell\"\n\tuser=\"me\"\n"
                      "[Orange]\n\turl=\"x\"\n");
        // With clickatell already selected, nothing in [velmsms] changes and no sms_enable is
        // added; only the [Orange] section is cut out.
        EXPECT_EQ(UpdateSmsProviders(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kSmsConf), "[velmsms]\n\tserver=\"clickatell\"\n\tuser=\"me\"\n");

        std::filesystem::remove(kSmsConf);
        testsupport::ClearSyslog();
        // Without the file the password step has nothing to convert and succeeds. The provider
        // step fails, logging the path followed by a hexadecimal code.
        EXPECT_EQ(UpdateSmsPasswdCrypt(kTestStepEnv), 0);
        EXPECT_EQ(UpdateSmsProviders(kTestStepEnv), -1);
        EXPECT_TRUE(SyslogContains("Failed to remove section [Orange] from "
                                   "/usr/velm/etc/velmsms.conf[0x"));
    });
}

TEST(UpdateDDNSPasswd, EncryptsWhatFitsOnce)
{
    InPrivateRoot([] {
        // The step record is removed first, so the row is not taken as already done.
        std::filesystem::remove(kConfigStepRecordFile);
        // 129 characters is the longest password the step still encrypts, giving 172 characters;
        // at 130 the password stays plain.
        const std::string fits(129, 'p'), tooLong(130, 'q');
        // The sections cover a short password, the longest one that fits, one too long, and a
        // section with no passwd. None of them may gain a key.
        Put(VELM_DDNS_CONF, "[Velmorin]\n\tuser=a\n\tpasswd=short1\n"
                            "[Other]\n\tuser=b\n\tpasswd=" +
                                fits +
                                "\n"
                                "[Long]\n\tuser=c\n\tpasswd=" +
                                tooLong +
                                "\n"
                                "[NoPass]\n\tuser=d\n");
        testsupport::ClearSyslog();
        // The row is run by its name and must succeed even though one password stays plain.
        EXPECT_EQ(RunRowAlone("UpdateDDNSPasswd"), 0);
        EXPECT_EQ(IniValue(VELM_DDNS_CONF, "Velmorin", "passwd"), Encrypted("short1"));
        EXPECT_EQ(IniValue(VELM_DDNS_CONF, "Other", "passwd"), Encrypted(fits));
        EXPECT_EQ(Encrypted(fits).size(), 172u);
        EXPECT_EQ(IniValue(VELM_DDNS_CONF, "Long", "passwd"), tooLong);
        EXPECT_EQ(IniValue(VELM_DDNS_CONF, "NoPass", "passwd"), "<absent>");
        EXPECT_EQ(Decrypt(IniValue(VELM_DDNS_CONF, "Velmorin", "passwd")), "short1");
        // A successful run records the step.
        EXPECT_TRUE(ConfigStepDone("UpdateDDNSPasswd"));
        const std::string once = ReadFile(VELM_DDNS_CONF);
        // With the step recorded, a second run leaves the file byte for byte.
        EXPECT_EQ(RunRowAlone("UpdateDDNSPasswd"), 0);
        EXPECT_EQ(ReadFile(VELM_DDNS_CONF), once);
        EXPECT_FALSE(LogHolds("short1"));
        EXPECT_FALSE(LogHolds(Encrypted("short1")));
    });
}

// All or nothing: with no room in /etc for the converted file, every password stays as it
// was, the step fails and records nothing, so that the next run converts them (a record
// beside plain passwords would have readers decrypt plain text). With room, it does.
TEST(UpdateDDNSPasswd, AFailedWriteRecordsNothing)
{
    InPrivateRoot([] {
        std::filesystem::remove(kConfigStepRecordFile);
        std::string why;
        // /etc becomes a tmpfs of two 4096-byte pages. The 4096-byte original fills one of them,
        // which leaves too little for the converted file, whose encrypted passwords are longer.
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/etc", 2 * 4096, "", &why)) << why;
        std::string content =
            "[Velmorin]\n\tpasswd=short1\n[Other]\n\tuser=b\n\tpasswd=" + std::string(100, 'p') +
            "\n; ";
        // The '#' padding after "; " sits on one comment line and brings the file to exactly 4096
        // bytes. The size is 4096 minus the text so far, minus one for the newline.
        content += std::string(4096 - content.size() - 1, '#') + "\n";
        ASSERT_EQ(content.size(), 4096u);
        // The file is written with mode 0600.
        Put(VELM_DDNS_CONF, content, 0600);
        testsupport::ClearSyslog();
        // The run fails and the step stays unrecorded. A record beside the still plain passwords
        // would have readers decrypt plain text.
        EXPECT_EQ(RunRowAlone("UpdateDDNSPasswd"), -1);
        EXPECT_EQ(ReadFile(VELM_DDNS_CONF), content);
        EXPECT_FALSE(ConfigStepDone("UpdateDDNSPasswd"));
        EXPECT_TRUE(SyslogContains("Failed to encrypt the passwords of /etc/ddns.conf [0x"));
        // /etc holds only ddns.conf, so no partly written temporary file is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/etc"),
                                std::filesystem::directory_iterator()),
                  1);
        EXPECT_FALSE(LogHolds("short1"));

        // Unmounting uncovers the private root's own /etc, where the file does not exist yet, so
        // it is written again before the retry.
        umount("/etc");
        Put(VELM_DDNS_CONF, content, 0600);
        EXPECT_EQ(RunRowAlone("UpdateDDNSPasswd"), 0);
        EXPECT_EQ(IniValue(VELM_DDNS_CONF, "Velmorin", "passwd"), Encrypted("short1"));
        EXPECT_EQ(IniValue(VELM_DDNS_CONF, "Other", "passwd"), Encrypted(std::string(100, 'p')));
        EXPECT_TRUE(ConfigStepDone("UpdateDDNSPasswd"));
    });
}

TEST(UpdateSmbPasswdFile, DropsSystemAccounts)
{
    InPrivateRoot([] {
        // These lines must survive. They are a comment, a blank line, ids 1025 and 1024, a
        // non-numeric id, a line without colons and a line with only two fields.
        const std::string kept = "# accounts\n"
                                 "\n"
                                 "alice:1025:XXXX:8846F7EAEE8FB117AD06BDD830B7586C:[U ]:LCT-1:\n"
                                 "odd:abc:XXXX:HASH:[U ]:LCT-2:\n"
                                 "nocolon\n"
                                 "half:12\n"
                                 "big:1024:XXXX:HASH:[U ]:LCT-3:\n";
        // substr(0, 12) is "# accounts\n\n": 11 bytes for the comment line and one for the blank
        // line. bob therefore sits between the blank line and alice, and root sits before
        // everything.
        const std::string content = "root:0:XXXX:AAAA:[U ]:LCT-4:\n" + kept.substr(0, 12) +
                                    "bob:1000:XXXX:BBBB:[U ]:LCT-5:\n" + kept.substr(12);
        Put(kSmbPasswdFile, content, 0600);
        EXPECT_EQ(UpdateSmbPasswdFile(kTestStepEnv), 0);
        // Exactly the kept lines remain, in their order; the accounts with ids 0 and 1000 are
        // gone.
        EXPECT_EQ(ReadFile(kSmbPasswdFile), kept);
        struct stat st {};
        ASSERT_EQ(stat(kSmbPasswdFile, &st), 0);
        // The rewritten file keeps mode 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(UpdateSmbPasswdFile(kTestStepEnv), 0);
        EXPECT_EQ(ReadFile(kSmbPasswdFile), kept);
        // No stray temporary file beside it.
        int entries = 0;
        // Entries whose names start with "smbpasswd" are counted, so any leftover temporary file
        // named after it would raise the count above one.
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(kSmbPasswdFile).parent_path()))
            entries += entry.path().filename().string().rfind("smbpasswd", 0) == 0;
        EXPECT_EQ(entries, 1);

        std::filesystem::remove(kSmbPasswdFile);
        // Unlike the SMS password step, a missing password file fails this step.
        EXPECT_EQ(UpdateSmbPasswdFile(kTestStepEnv), -1);

        // No room for the new file: the password file stays as it was, no temporary file is
        // left, and the log names no more than the account.
        std::string why;
        // The private directory is mounted as a 4096-byte tmpfs that the padded file fills
        // exactly, so the new file cannot be written.
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/usr/velm/etc/private", 4096, "", &why)) << why;
        // Padding with '#' to exactly 4096 bytes works the same way as in the DDNS test.
        const std::string full = content + std::string(4096 - content.size() - 1, '#') + "\n";
        Put(kSmbPasswdFile, full, 0600);
        testsupport::ClearSyslog();
        EXPECT_EQ(UpdateSmbPasswdFile(kTestStepEnv), -1);
        EXPECT_EQ(ReadFile(kSmbPasswdFile), full);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/usr/velm/etc/private"),
                                std::filesystem::directory_iterator()),
                  1);
        // The log names the temporary file beside smbpasswd, but none of its content.
        EXPECT_TRUE(SyslogContains("write [/usr/velm/etc/private/smbpasswd."));
        // The NT hash of alice must not reach the log.
        EXPECT_FALSE(LogHolds("8846F7EAEE8FB117AD06BDD830B7586C"));
    });
}

// The whole tables as one firmware update runs them (the end-of-update walk with "all", then
// the start-up events), twice: the second time changes no file.
TEST(StepTables, RunTwiceChangesNothing)
{
    InPrivateRoot([] {
        std::filesystem::remove(kConfigStepRecordFile);
        // The defaults say maxlanport 2 and the configuration says 1; after the upgrade the value
        // reads 2.
        Put(kInfoDefaultsFile, "maxlanport=\"2\"\n");
        Put(kInfoFile, "configured=\"yes\"\nmaxlanport=\"1\"\nsata_deep_sleep_en=\"yes\"\n"
                       "satadeepsleeptimer=\"20\"\nrun_ntpdate=\"yes\"\nrunsnmpd=\"yes\"\n"
                       "eventpass=\"notify-me\"\n"
                       "usb_disk_warning_percent=\"10\"\nsdcard_warning_percent=\"20\"\n"
                       "esata_disk_warning_percent=\"30\"\nusb_partition_warning_percent=\"40\"\n"
                       "sdcard_partition_warning_percent=\"50\"\n"
                       "esata_partition_warning_percent=\"60\"\n");
        Put(kSmbDefaultsConf, "[global]\n\tmax protocol=SMB2\n\tworkgroup=W\n");
        Put(kSmbConf, "[global]\n\tmax protocol=SMB2\n\tworkgroup=W\n");
        Put(kDpkgStatusFile, "Package: x\n");
        Put(kSnmpdConf, "syslocation attic\n");
        Put(kNfsConf, "nfs_enable=yes\n");
        Put(kSmsConf, "[velmsms]\n\tserver=\"Orange\"\n\tpasswd=\"" + Intermediate("gw") +
                          "\"\n[Orange]\n\turl=\"x\"\n");
        Put(VELM_DDNS_CONF, "[Velmorin]\n\tpasswd=dyn\n");
        Put(kSmbPasswdFile, "root:0:X:Y:[U ]:LCT-1:\nalice:1025:X:Y:[U ]:LCT-2:\n", 0600);
        // The step record is part of the snapshot, so a second run that records anything again
        // counts as a change.
        const std::vector<const char*> files = {
            kInfoFile, kSmbDefaultsConf, kSmbConf,       kDpkgStatusFile, kSnmpdConf,
            kNfsConf,  kSmsConf,         VELM_DDNS_CONF, kSmbPasswdFile,  kConfigStepRecordFile};
        // The order is one end-of-update walk over the versioned table with kEventAll, then each
        // start-up event in turn. Each event runs the versioned table before the system table.
        auto upgrade = [] {
            ConfigUpdateRunSteps(2000, kEventAll, kVersionedStepTable);
            for (int32_t event : {kEventBeforeNetworkStart, kEventBeforeSpaceAssemble,
                                  kEventBeforeScemdStart, kEventBeforeServiceStart}) {
                ConfigUpdateRunSteps(2000, event, kVersionedStepTable);
                ConfigUpdateRunSteps(2000, event, kSystemStepTable);
            }
        };
        auto snapshot = [&] {
            std::map<std::string, std::string> out;
            for (const char* file : files)
                out[file] = access(file, F_OK) == 0 ? ReadFile(file) : "<missing>";
            return out;
        };
        upgrade();
        const auto once = snapshot();
        upgrade();
        // The second upgrade must leave every listed file as the first one left it.
        EXPECT_EQ(snapshot(), once);
        // What one upgrade made of the old configuration.
        EXPECT_EQ(DashValue(kInfoFile, "configured"), "no");
        EXPECT_EQ(DashValue(kInfoFile, "maxlanport"), "2");
        // The deep-sleep timer reads back empty after the upgrade.
        EXPECT_EQ(DashValue(kInfoFile, "satadeepsleeptimer"), "");
        // The old run_ntpdate setting comes out as run_ntp_client with the same value.
        EXPECT_EQ(DashValue(kInfoFile, "run_ntp_client"), "yes");
        // The USB disk warning percent comes out as 20, not the 10 that was stored.
        EXPECT_EQ(DashValue(kInfoFile, "usb_disk_warning_percent"), "20");
        EXPECT_EQ(DashValue(kInfoFile, "eventpasscrypted"), Encrypted("notify-me"));
        // The snmpd configuration gains a blank line and then a rocommunity line after the
        // existing one.
        EXPECT_EQ(ReadFile(kSnmpdConf), "syslocation attic\n\nrocommunity pawk localhost\n");
        EXPECT_EQ(ReadFile(kDpkgStatusFile), "");
        // The SMS server moves off the retired Orange provider, here during the full table run.
        EXPECT_EQ(IniValue(kSmsConf, "velmsms", "server"), "\"clickatell\"");
        EXPECT_EQ(IniValue(VELM_DDNS_CONF, "Velmorin", "passwd"), Encrypted("dyn"));
        // Only the root account line goes from smbpasswd.
        EXPECT_EQ(ReadFile(kSmbPasswdFile), "alice:1025:X:Y:[U ]:LCT-2:\n");
        EXPECT_EQ(ReadFile(kSmbConf).find("max protocol"), std::string::npos);
    });
}
