// number_text.h: numbers read from configuration and version files.
//
// The C library's strtol and strtoul read into `long`, which is 64 bits on the build machine
// and 32 on the appliance, so the same too-large value would wrap on one and saturate on
// the other. These read the leading number as strtol does (blanks, sign, digits in the
// base; what follows is ignored) and keep it only when it fits 32 bits; a value outside
// that range counts as no number at all and gives 0, on every target alike.
#pragma once

#include <cstdint>

namespace velm::base {

int32_t TextToInt32(const char* text, int base = 10);
uint32_t TextToUint32(const char* text, int base = 10);

} // namespace velm::base
