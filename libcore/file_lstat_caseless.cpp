// file_lstat_caseless.cpp: extended status of a path without following a final
// symbolic link, with a case-insensitive lookup.
#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/velm_stat.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileLStatCaseless(const char* path, int flags, PVELMSTAT st)
{
    if (VARG_BAD(nullptr != path, path)) return -1;
    if (VARG_BAD(nullptr != st, st)) return -1;
    if (VARG_BAD(!(flags & VELMST_IS_CASELESS), flags)) return -1;
    return VelmStatQuery(VelmStatKind::LinkPath, path, -1, flags | VELMST_IS_CASELESS, st);
}
