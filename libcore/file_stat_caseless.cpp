// file_stat_caseless.cpp: extended status of a path, following links, with a
// case-insensitive lookup (for names that clients of shared folders spell in any case).
#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/velm_stat.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileStatCaseless(const char* path, int flags, PVELMSTAT st)
{
    if (VARG_BAD(nullptr != path, path)) return -1;
    if (VARG_BAD(nullptr != st, st)) return -1;
    if (VARG_BAD(!(flags & VELMST_IS_CASELESS), flags)) return -1;
    return VelmStatQuery(VelmStatKind::Path, path, -1, flags | VELMST_IS_CASELESS, st);
}
