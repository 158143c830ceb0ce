// Lock files under "/tmp/lock/" (inside the private root): preparing the directory,
// nesting, contention with another process, the timeout, and concurrent settings writers.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "private_root.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

constexpr const char* kVelminfoLock = "/tmp/lock/lock_velminfo";

// Another process that holds a lock file with flock until it is dropped.
class OtherHolder {
  public:
    OtherHolder(const char* path, int op)
    {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            int fd = open(path, O_RDONLY);
            char ok = (fd >= 0 && flock(fd, op) == 0) ? 1 : 0;
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char ok = 0;
        held_ = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~OtherHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Whether another process could take the lock exclusively right now.
bool FreeForOthers(const char* path)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path, O_RDONLY);
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLock, CheckDirCreatesDirectoryAndFiles)
{
    REQUIRE_PRIVATE_ROOT();
    EXPECT_EQ(VLIBCFileLockCheckDir(), 0);
    struct stat st;
    ASSERT_EQ(lstat("/tmp/lock", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    for (const char* name :
         {"lock_velminfo", "lock_pw", "lock_sshd_refernce", "lock_sftp_currlog"}) {
        ASSERT_EQ(lstat((std::string("/tmp/lock/") + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
    }
}

// Programs that prepare the lock directory for the first time at the same moment: the one
// that loses the race to create "/tmp/lock" must find it made, not fail.
TEST(FileLock, CheckDirRacesForTheDirectory)
{
    REQUIRE_PRIVATE_ROOT();
    constexpr int kRounds = 20, kRacers = 6;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(system("rm -rf /tmp/lock"), 0);
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        pid_t racers[kRacers];
        for (pid_t& pid : racers) {
            pid = fork();
            if (pid == 0) {
                close(start[1]);
                char go;
                if (read(start[0], &go, 1) != 0) _exit(2); // all start when the pipe closes
                _exit(VLIBCFileLockCheckDir() == 0 ? 0 : 1);
            }
        }
        close(start[0]);
        close(start[1]);
        for (pid_t pid : racers) {
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
}

TEST(FileLock, NestingHoldsUntilTheLastUnlock)
{
    REQUIRE_PRIVATE_ROOT();
    const int lock = VLIBC_LOCK_VELMINFO | VLIBC_LOCK_PW;
    ASSERT_EQ(VLIBCFileLock(lock | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 0), 0);
    ASSERT_EQ(VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 0), 0);
    EXPECT_FALSE(FreeForOthers(kVelminfoLock));
    EXPECT_EQ(VLIBCFileUnlock(lock), 0);
    EXPECT_FALSE(FreeForOthers(kVelminfoLock)); // still held once
    EXPECT_TRUE(FreeForOthers("/tmp/lock/lock_pw"));
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
    EXPECT_TRUE(FreeForOthers(kVelminfoLock));
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0); // not held: nothing to do
}

TEST(FileLock, SharedHeldRefusesExclusiveNonBlocking)
{
    REQUIRE_PRIVATE_ROOT();
    ASSERT_EQ(VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_SH | VLIBC_LOCK_NB, 0), 0);
    EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_PW | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 3), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_LOCK_FAILED);
    EXPECT_TRUE(FreeForOthers("/tmp/lock/lock_pw")); // nothing of the refused pass is kept
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_SMB), 0);
    EXPECT_TRUE(FreeForOthers("/tmp/lock/lock_smb")); // the nesting was taken back too
}

TEST(FileLock, HeldByAnotherProcessTimesOut)
{
    REQUIRE_PRIVATE_ROOT();
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    OtherHolder other(kVelminfoLock, LOCK_EX);
    ASSERT_TRUE(other.held());
    const int request = VLIBC_LOCK_VELMINFO | VLIBC_LOCK_PW | VLIBC_LOCK_EX | VLIBC_LOCK_NB;
    EXPECT_EQ(VLIBCFileLock(request, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_LOCK_FAILED);
    EXPECT_EQ(VLIBCFileLock(request, 5), -1); // retried for about five seconds
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_LOCK_FAILED);
    EXPECT_TRUE(FreeForOthers("/tmp/lock/lock_pw")); // the lock taken in a failed pass is released
    EXPECT_EQ(VLIBCINFOSetKeyValue("k", "v"), -1);
}

TEST(FileLock, PlantedLinkIsNotFollowed)
{
    REQUIRE_PRIVATE_ROOT();
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    WriteFile("/tmp/target", "data");
    ASSERT_EQ(unlink("/tmp/lock/lock_gr"), 0);
    ASSERT_EQ(symlink("/tmp/target", "/tmp/lock/lock_gr"), 0);
    EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_GR | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED);
    EXPECT_EQ(ReadFile("/tmp/target"), "data");
    ASSERT_EQ(unlink("/tmp/lock/lock_gr"), 0);
    EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_GR | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 0), 0);
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_GR), 0);
}

// /tmp is shared: a lock directory that is not root's own real directory of mode 0755 or
// tighter could let another user hold a lock for ever or swap a lock file. It is refused
// (logged with its owner and mode), and a lock, and the write it guards, fails.
TEST(FileLock, LockDirectoryNotRootsOwnIsRefused)
{
    REQUIRE_PRIVATE_ROOT();
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool link; // "/tmp/lock" a link to such a directory
        const char* logged;
    } cases[] = {
        {"another user's", 1000, 0755, false, "owner 1000, mode 0755"},
        {"group-writable", 0, 0775, false, "owner 0, mode 0775"},
        {"world-writable", 0, 0777, false, "owner 0, mode 0777"},
        {"sticky world-writable", 0, 01777, false, "owner 0, mode 1777"},
        {"link to root's directory", 0, 0755, true, "owner 0, mode 0777, not a directory"},
    };
    WriteFile("/etc/velminfo.conf", "hostname=\"box\"\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system("rm -rf /tmp/lock /tmp/lockdir"), 0);
        const char* dir = c.link ? "/tmp/lockdir" : "/tmp/lock";
        ASSERT_EQ(mkdir(dir, 0700), 0);
        ASSERT_EQ(chmod(dir, c.mode), 0);
        ASSERT_EQ(chown(dir, c.owner, c.owner), 0);
        if (c.link) {
            ASSERT_EQ(symlink("/tmp/lockdir", "/tmp/lock"), 0);
        }
        testsupport::ClearSyslog();
        EXPECT_EQ(VLIBCFileLockCheckDir(), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_LOCK_DIR_FAILED);
        EXPECT_TRUE(testsupport::SyslogContains(
            std::string("Lock directory [/tmp/lock] refused: ") + c.logged));
        EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 0), -1);
        EXPECT_EQ(VLIBCINFOSetKeyValue("k", "v"), -1);
        EXPECT_EQ(ReadFile("/etc/velminfo.conf"), "hostname=\"box\"\n");
        struct stat st {};
        EXPECT_NE(lstat("/tmp/lockdir/lock_velminfo", &st), 0); // nothing made in it
    }
    ASSERT_EQ(system("rm -rf /tmp/lock /tmp/lockdir"), 0);
    EXPECT_EQ(VLIBCFileLockCheckDir(), 0); // made afresh: root's, 0755
}

// A lock file in the lock directory that is not root's regular file is refused at once.
TEST(FileLock, LockFileNotRootsIsRefused)
{
    REQUIRE_PRIVATE_ROOT();
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    ASSERT_EQ(chown("/tmp/lock/lock_pw", 1000, 1000), 0);
    testsupport::ClearSyslog();
    EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_PW | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 3),
              -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_LOCK_FAILED);
    EXPECT_TRUE(testsupport::SyslogContains("Lock file [/tmp/lock/lock_pw] refused: owner 1000"));
    EXPECT_TRUE(FreeForOthers(kVelminfoLock)); // nothing of the refused pass is kept
    ASSERT_EQ(chown("/tmp/lock/lock_pw", 0, 0), 0);
    EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_PW | VLIBC_LOCK_EX | VLIBC_LOCK_NB, 0), 0);
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_PW), 0);
}

TEST(FileLock, ConcurrentSettingsWritersLoseNothing)
{
    REQUIRE_PRIVATE_ROOT();
    WriteFile("/etc/velminfo.conf", "hostname=\"box\"\n");
    constexpr int kKeys = 200;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        if (writers[w] == 0) {
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
                failures += VLIBCINFOSetKeyValue(key.c_str(), std::to_string(i).c_str()) != 0;
            }
            _exit(failures > 0);
        }
    }
    for (pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    char value[16];
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < kKeys; ++i) {
            std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
            ASSERT_EQ(
                VLIBCFileGetKeyValue("/etc/velminfo.conf", key.c_str(), value, sizeof value, 0),
                static_cast<int>(std::to_string(i).size()) + 1)
                << key;
            EXPECT_EQ(std::string(value), std::to_string(i));
        }
    EXPECT_EQ(VLIBCFileCheckKeyValue("/etc/velminfo.conf", "hostname", "box", 0), 1);
}

} // namespace
