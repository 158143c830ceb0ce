// kernel_ext.h: the appliance kernel's own system calls (405 flash-driver buffer, 419-421
// extended status, 402 creation time) and whether this process may make them.
//
// On a stock 32-bit ARM kernel from release 5.1 on, these numbers belong to standard calls
// (405 clock_adjtime64, 419-421 mq_timedreceive_time64, semtimedop_time64,
// rt_sigtimedwait_time64), which answer other errors than ENOSYS or, worse, act. So the
// calls are made only where they can be the appliance's: the decision is taken once per
// process, and where the extensions are absent a call fails with ENOSYS without reaching
// the kernel, exactly as a kernel without the call answers.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace velm::base {

// What the decision looks at; filled from the running system, or by a test.
struct KernelFacts {
    bool applianceMarks = false; // the appliance kernel's /proc/sys/kernel entries exist
    bool arm32Abi = false;       // the process uses the 32-bit ARM system-call table
    std::string_view release;    // the kernel release, as uname reports it ("6.1.0-21-armmp")
};

// The appliance's marks mean its kernel: present. Without them, a 32-bit ARM kernel whose
// release is 5.1 or later (or cannot be read) assigns the numbers to standard calls: absent.
// Any other kernel answers ENOSYS itself when it lacks a call: the call is made.
bool KernelExtensionsPresent(const KernelFacts& facts);

// The decision for this process, taken on first use.
bool KernelExtensionsPresent();

// Makes the call with every argument slot passed (the unused ones 0), or fails with ENOSYS
// when the extensions are absent. -1 with errno on failure; errno means nothing otherwise.
long KernelExtensionSyscall(long nr, long a0 = 0, long a1 = 0, long a2 = 0);

// The argument of a call as the kernel receives it: integers as they are, pointers as
// their address.
template <typename T> long SyscallArg(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<long>(reinterpret_cast<std::intptr_t>(value));
    else
        return static_cast<long>(value);
}

} // namespace velm::base
