// file_stat.cpp: extended status of a path (the standard fields and the creation time,
// as the flags 0x1 and 0x8 ask), following links, with a case-sensitive lookup.
#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/velm_stat.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileStat(const char* path, int flags, PVELMSTAT st)
{
    if (VARG_BAD(nullptr != path, path)) return -1;
    if (VARG_BAD(nullptr != st, st)) return -1;
    if (VARG_BAD(!(flags & VELMST_IS_CASELESS), flags)) return -1;
    return VelmStatQuery(VelmStatKind::Path, path, -1, flags, st);
}
