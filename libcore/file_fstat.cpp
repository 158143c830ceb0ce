// file_fstat.cpp: extended status of an open descriptor (the standard fields and the
// creation time, as the flags 0x1 and 0x8 ask). A descriptor has no lookup, so the
// case-insensitive flag is not supported here.
#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/velm_stat.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileFStat(int fd, int flags, PVELMSTAT st)
{
    if (VARG_BAD(0 <= fd, fd)) return -1;
    if (VARG_BAD(nullptr != st, st)) return -1;
    if (flags & VELMST_IS_CASELESS) return VERR(VLIBC_ERR_NOT_PERMITTED), -1;
    return VelmStatQuery(VelmStatKind::Fd, nullptr, fd, flags, st);
}
