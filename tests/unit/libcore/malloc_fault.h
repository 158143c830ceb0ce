// malloc_fault.h: makes malloc fail on demand inside one test program, so that the
// behaviour of the containers when memory runs out can be checked. Include it in exactly
// one source file of a test program: it replaces malloc for the whole process and passes
// every call through to the real allocator (the sanitizer's when built with it) unless a
// failure is armed.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void* __interceptor_malloc(size_t size);
extern "C" void* __interceptor_calloc(size_t n, size_t size);
extern "C" void* __interceptor_realloc(void* p, size_t size);
#define MALLOC_FAULT_REAL(name) __interceptor_##name
#else
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t n, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);
#define MALLOC_FAULT_REAL(name) __libc_##name
#endif

namespace mallocfault {
// Calls still allowed before malloc starts failing; negative: never fail.
inline int gAllowed = -1;
inline int gFailures = 0;

// True when the call is to fail.
inline bool Fail()
{
    if (gAllowed == 0) {
        ++gFailures;
        return true;
    }
    if (gAllowed > 0) --gAllowed;
    return false;
}

// Fails every allocation after the next `allowed` ones until the guard goes out of scope.
class FailAfter {
  public:
    explicit FailAfter(int allowed)
    {
        gFailures = 0;
        gAllowed = allowed;
    }
    ~FailAfter() { gAllowed = -1; }
    FailAfter(const FailAfter&) = delete;
    FailAfter& operator=(const FailAfter&) = delete;
    int failures() const { return gFailures; }
};
} // namespace mallocfault

// The compiler may turn malloc and memset into calloc: all three allocators count.
extern "C" void* malloc(size_t size)
{
    return mallocfault::Fail() ? nullptr : MALLOC_FAULT_REAL(malloc)(size);
}
extern "C" void* calloc(size_t n, size_t size)
{
    return mallocfault::Fail() ? nullptr : MALLOC_FAULT_REAL(calloc)(n, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    return mallocfault::Fail() ? nullptr : MALLOC_FAULT_REAL(realloc)(p, size);
}
