// number_text.cpp: 32-bit numbers from text, the same on every target (see number_text.h).
#include "helpers/number_text.h"

#include <cstdlib>
#include <limits>

namespace velm::base {

// strtoll and strtoull read 64 bits on every target and saturate beyond that, which is
// outside the 32-bit range as well.
int32_t TextToInt32(const char* text, int base)
{
    long long value = strtoll(text, nullptr, base);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(value);
}

uint32_t TextToUint32(const char* text, int base)
{
    unsigned long long value = strtoull(text, nullptr, base);
    return value > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(value);
}

} // namespace velm::base
