// kernel_ext.cpp: the decision whether the appliance kernel's own system calls may be made,
// and the one place that makes them (see kernel_ext.h).
#include "helpers/kernel_ext.h"

#include <cerrno>
#include <charconv>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace velm::base {

namespace {

// Entries only the appliance's kernel has (its dynamic-module flag and boot-device install
// flag); either one is enough.
constexpr const char* kApplianceMarks[] = {"/proc/sys/kernel/velm_dyn_module",
                                           "/proc/sys/kernel/velm_install_flag"};

// "major.minor..." at the start of a release string; false when it does not read as one.
bool ReleaseNumbers(std::string_view release, int* major, int* minor)
{
    const char* p = release.data();
    const char* end = p + release.size();
    auto [afterMajor, ec1] = std::from_chars(p, end, *major);
    if (ec1 != std::errc{} || afterMajor == end || *afterMajor != '.') return false;
    auto [afterMinor, ec2] = std::from_chars(afterMajor + 1, end, *minor);
    return ec2 == std::errc{} && afterMinor != afterMajor + 1;
}

KernelFacts RunningKernel(utsname* uts)
{
    KernelFacts facts;
    for (const char* mark : kApplianceMarks)
        if (access(mark, F_OK) == 0) facts.applianceMarks = true;
#if defined(__arm__)
    facts.arm32Abi = true;
#endif
    if (uname(uts) == 0) facts.release = uts->release;
    return facts;
}

} // namespace

bool KernelExtensionsPresent(const KernelFacts& facts)
{
    if (facts.applianceMarks) return true;
    if (!facts.arm32Abi) return true;
    int major = 0;
    int minor = 0;
    if (!ReleaseNumbers(facts.release, &major, &minor)) return false;
    return major < 5 || (major == 5 && minor < 1);
}

bool KernelExtensionsPresent()
{
    static const bool present = [] {
        utsname uts{};
        return KernelExtensionsPresent(RunningKernel(&uts));
    }();
    return present;
}

long KernelExtensionSyscall(long nr, long a0, long a1, long a2)
{
    if (!KernelExtensionsPresent()) {
        errno = ENOSYS;
        return -1;
    }
    return syscall(nr, a0, a1, a2, 0L, 0L, 0L);
}

} // namespace velm::base
