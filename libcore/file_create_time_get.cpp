// file_create_time_get.cpp: the creation time of a path (links followed), optionally with a
// case-insensitive lookup; the earliest of the standard times where the file system keeps
// none.
#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/velm_stat.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileCreateTimeGet(const char* path, int caseless, struct timespec* createTime)
{
    if (VARG_BAD(nullptr != path, path)) return -1;
    if (VARG_BAD(nullptr != createTime, createTime)) return -1;
    VELMSTAT st{};
    int flags = VELMST_CREATE_TIME | (caseless ? VELMST_IS_CASELESS : 0);
    if (VelmStatQuery(VelmStatKind::Path, path, -1, flags, &st) != 0) return -1;
    *createTime = st.st_createtime;
    return 0;
}
