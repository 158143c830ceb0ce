// The atomic rewrite under faults: a failing read, fsync, owner or mode copy, rename, a full
// device or no room for the temporary file leave the target byte for byte as it was and no
// temporary file behind. The library's calls are interposed in this test program.
#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "private_root.h"
#include "test_support.h"
#include "vlibc.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Selects which interposed call fails during the next library operation; None makes every wrapper
// forward straight to the real function.
enum class Fault { None, Read, Fsync, Fchown, Fchmod, Rename };
// Armed by the test just before one operation and reset right after it, so only the operation
// under test sees the fault.
Fault gFault = Fault::None;
// The errno the failing wrapper leaves behind. It differs per case, so the library's mapping from
// errno to its own code is checked: on fsync, EIO must give VLIBC_ERR_IO and EINVAL must give
// VLIBC_ERR_WRITE_FAILED.
int gFaultErrno = 0;

// Finds the next definition of `name` after this program's own, which is the C library's. A
// wrapper can then forward to it instead of calling itself.
template <typename F> F Real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Sets errno and returns true only when the armed fault is this wrapper's. The wrapper then
// returns -1, as the real call does on failure.
bool Inject(Fault fault)
{
    if (gFault != fault) return false;
    errno = gFaultErrno;
    return true;
}

} // namespace

extern "C" {
// These extern "C" definitions replace the C library's functions for every caller in the process,
// the library under test included; while a fault is armed, the test's own calls would fail too.
ssize_t read(int fd, void* buf, size_t n)
{
    if (Inject(Fault::Read)) return -1;
    return Real<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, n);
}
int fsync(int fd)
{
    if (Inject(Fault::Fsync)) return -1;
    return Real<int (*)(int)>("fsync")(fd);
}
int fchown(int fd, uid_t uid, gid_t gid)
{
    if (Inject(Fault::Fchown)) return -1;
    return Real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
}
int fchmod(int fd, mode_t mode)
{
    if (Inject(Fault::Fchmod)) return -1;
    return Real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}
int rename(const char* from, const char* to)
{
    if (Inject(Fault::Rename)) return -1;
    return Real<int (*)(const char*, const char*)>("rename")(from, to);
}
}

namespace {

// The starting bytes of every case. It has two sections and a last line without "\n", so each
// operation below finds something to change.
const std::string kContent = "# settings\n[global]\nkey=old\nother=1\n[homes]\nh=1";

struct Operation {
    const char* name;
    std::function<int(const char*)> run;
};

// Each entry rewrites the whole file through the library and returns its result, -1 on failure.
const Operation kOperations[] = {
    {"set key", [](const char* f) { return VLIBCFileSetKeyValue(f, "key", "new", nullptr); }},
    {"remove key", [](const char* f) { return VLIBCFileRemoveKey(f, "other"); }},
    {"set keys",
     [](const char* f) {
         // The hash holds one key and is freed whatever the result.
         PSZHASH hash = VLIBCSzHashAlloc(0);
         VLIBCSzHashSetValue(&hash, "key", "new");
         int r = VLIBCFileSetKeys(f, hash, nullptr, nullptr);
         VLIBCSzHashFree(hash);
         return r;
     }},
    {"set section value",
     [](const char* f) { return VLIBCFileSetSectionValue(f, "global", "key", "new", "%s=%s\n"); }},
    {"remove section", [](const char* f) { return VLIBCFileRemoveSection(f, "homes"); }},
};

struct FaultCase {
    Fault fault;
    int err;
    int code; // 0: the operation's own read-error code
};

TEST(RewriteFault, TargetUnchangedAndNoTemporaryFileLeft)
{
    // Fsync appears twice with different errno values, because the expected code depends on the
    // errno.
    const FaultCase faults[] = {
        {Fault::Read, EIO, 0},
        {Fault::Fsync, EIO, VLIBC_ERR_IO},
        {Fault::Fsync, EINVAL, VLIBC_ERR_WRITE_FAILED},
        {Fault::Fchown, EPERM, VLIBC_ERR_WRITE_FAILED},
        {Fault::Fchmod, EPERM, VLIBC_ERR_WRITE_FAILED},
        {Fault::Rename, EXDEV, VLIBC_ERR_RENAME_FAILED},
    };
    TempDir dir;
    const std::string target = dir.file("settings.conf");
    for (const Operation& op : kOperations) {
        for (const FaultCase& f : faults) {
            SCOPED_TRACE(std::string(op.name) + " fault " +
                         std::to_string(static_cast<int>(f.fault)));
            // The target is restored to the same bytes and mode 0640 before each case, so an
            // earlier case cannot affect the comparison or the owner and mode copy.
            WriteFile(target, kContent);
            chmod(target.c_str(), 0640);
            gFault = f.fault;
            gFaultErrno = f.err;
            int result = op.run(target.c_str());
            // Disarmed before any check, so ReadFile and the directory listing use the real calls.
            gFault = Fault::None;
            EXPECT_EQ(result, -1);
            if (f.code) {
                EXPECT_EQ(VLIBCErrGet(), f.code);
            } else {
                // For a failing read, either of these two codes is accepted.
                EXPECT_TRUE(VLIBCErrGet() == VLIBC_ERR_READ_FAILED ||
                            VLIBCErrGet() == VLIBC_ERR_WRITE_FAILED)
                    << VLIBCErrGet();
            }
            EXPECT_EQ(ReadFile(target), kContent);
            // Exactly one entry, the target itself, shows the temporary file was removed.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        }
        // Without a fault the same operation succeeds, so the faults above were the cause.
        WriteFile(target, kContent);
        // Running each operation on the same content without a fault must succeed and change the
        // file. This proves the faults caused the failures above.
        EXPECT_GE(op.run(target.c_str()), 0) << op.name;
        EXPECT_NE(ReadFile(target), kContent) << op.name;
    }
}

TEST(RewriteFault, FullDeviceAndNoRoomForTheTemporaryFile)
{
    // The body runs inside testsupport::InPrivateRoot and mounts its own small tmpfs instances
    // there.
    testsupport::InPrivateRoot([&] {
        std::string why;
        // On a 64 KiB device, the 40 KiB original and a rewritten copy of about the same size
        // cannot both fit, so writing the temporary file runs out of space.
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/tmp/full", 64 * 1024, "", &why)) << why;
        const std::string target = "/tmp/full/big.conf";
        std::string content;
        // Appends numbered lines until the text holds at least 40 * 1024 bytes.
        for (int i = 0; content.size() < 40 * 1024; ++i)
            content += "key" + std::to_string(i) + "=value\n";
        WriteFile(target, content);
        EXPECT_EQ(VLIBCFileSetKeyValue(target.c_str(), "key1", "changed", nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_NO_SPACE); // ENOSPC
        EXPECT_EQ(ReadFile(target), content);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/tmp/full"), {}), 1);

        // With only two inodes allowed, there is no inode left for the temporary file once f
        // exists, so its creation fails and the rewrite stops before touching f.
        ASSERT_TRUE(testsupport::MountSmallTmpfs("/tmp/noinode", 64 * 1024, "nr_inodes=2", &why))
            << why;
        WriteFile("/tmp/noinode/f", "key=old\n");
        EXPECT_EQ(VLIBCFileSetKeyValue("/tmp/noinode/f", "key", "new", nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_OPEN_FAILED); // the temporary file could not be created
        EXPECT_EQ(ReadFile("/tmp/noinode/f"), "key=old\n");
    });
}

} // namespace
