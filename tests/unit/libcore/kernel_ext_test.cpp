// The appliance kernel's own system calls: when this process may make them, and that a
// stock kernel never receives them where their numbers mean other calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include "helpers/kernel_ext.h"

using velm::base::KernelExtensionsPresent;
using velm::base::KernelExtensionSyscall;
using velm::base::KernelFacts;

TEST(KernelExtensions, Decision)
{
    struct Case {
        bool marks;
        bool arm32;
        const char* release;
        bool present;
    };
    const Case cases[] = {
        {true, true, "6.1.0-21-armmp", true},   // the appliance's kernel, whatever its release
        {true, true, "", true},                 //
        {false, true, "6.1.0-21-armmp", false}, // stock ARM: 405 is clock_adjtime64
        {false, true, "5.1.0", false},          // the first release with those numbers
        {false, true, "5.10.0-23-armmp", false},
        {false, true, "10.0", false},
        {false, true, "5.0.21", true}, // older stock ARM kernels answer ENOSYS themselves
        {false, true, "4.4.180+", true},
        {false, true, "", false}, // a release that cannot be read: never risk the call
        {false, true, "armmp", false},
        {false, true, "5", false},
        {false, true, "5.", false},
        {false, false, "6.1.0-21-amd64", true}, // other tables answer ENOSYS themselves
    };
    for (const Case& c : cases) {
        KernelFacts facts{c.marks, c.arm32, c.release};
        EXPECT_EQ(KernelExtensionsPresent(facts), c.present)
            << "marks " << c.marks << " arm32 " << c.arm32 << " release '" << c.release << "'";
    }
}

TEST(KernelExtensions, StockKernelAnswersLacksTheCall)
{
    if (access("/proc/sys/kernel/velm_dyn_module", F_OK) == 0 ||
        access("/proc/sys/kernel/velm_install_flag", F_OK) == 0)
        GTEST_SKIP() << "the appliance's kernel";
    // The release of the flash-driver buffer: on a stock ARM kernel the call would be
    // clock_adjtime64(CLOCK_REALTIME, NULL) and fail with EFAULT.
    errno = 0;
    EXPECT_EQ(KernelExtensionSyscall(405, 0), -1);
    EXPECT_EQ(errno, ENOSYS);
}
