// sched_backend_registry.cpp: the process-wide table of task backends, filled once on first
// use: the schedule backend (-2) and then the power backend (-3). Lookups, loads and saves
// ask the backends in this order.
#include <syslog.h>

#include "sched/sched_internal.h"

namespace velm::sched {

namespace {

// Capacity of the table: Register refuses a backend once 16 are stored, and that refusal fails the
// whole build in Backends.
constexpr int kMaxBackends = 16;

// The only instance lives as a static inside Backends. built stops a second fill, ok says whether
// the fill succeeded, and count is the number of leading slots of backends in use.
struct Registry {
    VELM_SCHED_BACKEND backends[kMaxBackends] = {};
    int count = 0;
    bool built = false;
    bool ok = false;
};

// Appends a copy of the record at index count, so the caller's record may be a local. When the
// table is full it sets the error, logs it and returns false without storing anything.
bool Register(Registry& r, const VELM_SCHED_BACKEND& backend)
{
    if (r.count >= kMaxBackends) {
        VERR(VLIBC_ERR_BUFFER_TOO_SMALL);
        VLOG(LOG_ERR, "Too many backends");
        return false;
    }
    r.backends[r.count++] = backend;
    return true;
}

bool velmschedule_init(Registry& r)
{
    VELM_SCHED_BACKEND b{};
    b.id = VELM_SCHED_BACKEND_SCHEDULE;
    b.name = "velmschedule";
    b.sync = velmschedule_sync;
    b.create = velmschedule_create;
    b.edit = velmschedule_edit;
    b.del = velmschedule_delete;
    b.get_default = velmschedule_get_default;
    b.owns_id = nullptr; // asked about every id
    b.get_by_id = velmschedule_get_by_id;
    b.status = velmschedule_status;
    b.list = velmschedule_list;
    return Register(r, b);
}

bool velmautopower_init(Registry& r)
{
    VELM_SCHED_BACKEND b{};
    b.id = VELM_SCHED_BACKEND_POWER;
    b.name = "velmautopower";
    // The power backend has no sync or status hook. Any caller that dispatches must test a hook
    // for null before calling it, as VELMSchedTaskDelete does with del.
    b.sync = nullptr;
    b.create = velmautopower_create;
    b.edit = velmautopower_edit;
    b.del = velmautopower_delete;
    b.get_default = velmautopower_get_default;
    b.owns_id = velmautopower_owns_id;
    b.get_by_id = velmautopower_get_by_id;
    b.status = nullptr;
    b.list = velmautopower_list;
    return Register(r, b);
}

} // namespace

const VELM_SCHED_BACKEND* Backends(int* count)
{
    static Registry registry;
    // built is set before the inits run. A failed build is therefore never retried, and every
    // later call returns nullptr.
    if (!registry.built) {
        registry.built = true;
        struct {
            const char* name;
            bool (*init)(Registry&);
        } inits[] = {{"velmschedule_init", velmschedule_init},
                     {"velmautopower_init", velmautopower_init}};
        // If any init fails, count drops to 0, so no partial table is ever handed out.
        registry.ok = true;
        for (const auto& init : inits) {
            if (init.init(registry)) continue;
            VLOG(LOG_ERR, "Backend init failed on backends %s.", init.name);
            registry.count = 0;
            registry.ok = false;
            break;
        }
    }
    // *count is written only on success; after a failed build the caller's count keeps its old
    // value.
    if (!registry.ok) return nullptr;
    *count = registry.count;
    return registry.backends;
}

} // namespace velm::sched

// Searches the table linearly and returns the first entry whose id matches; for example, -3 gives
// the second entry. The pointer refers into the static table and stays valid for the life of the
// process.
extern "C" const VELM_SCHED_BACKEND* VELMSchedBackendFind(int backendId)
{
    int count = 0;
    const VELM_SCHED_BACKEND* backends = velm::sched::Backends(&count);
    if (!backends) {
        VLOG_ERRSTATE(LOG_ERR, "Init backend failed. ");
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
        if (backends[i].id == backendId) return &backends[i];
    VERR(VLIBC_ERR_NOT_FOUND);
    return nullptr;
}
