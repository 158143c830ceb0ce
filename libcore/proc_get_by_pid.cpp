// proc_get_by_pid.cpp: one process as the kernel describes it in /proc/<pid>/status: name,
// state, parent and the real and effective user and group ids.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/unique.h"

using namespace velm::base;

namespace {

// The fields of the record, each from the status line with its prefix.
struct StatusFields {
    bool name = false, state = false, ppid = false, uid = false, gid = false;
};

void ParseLine(const char* line, VLIBC_PROC* proc, StatusFields* seen)
{
    std::string_view text(line);
    if (text.starts_with("Name:\t")) {
        // The whole rest of the line (names may hold spaces), cut to the 15 characters the
        // record holds.
        text.remove_prefix(6);
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (text.empty()) return;
        size_t n = std::min(text.size(), sizeof proc->name - 1);
        memcpy(proc->name, text.data(), n);
        proc->name[n] = '\0';
        seen->name = true;
    } else if (text.starts_with("State:")) {
        seen->state = sscanf(line, "State:\t%c", &proc->state) == 1;
    } else if (text.starts_with("PPid:")) {
        seen->ppid = sscanf(line, "PPid:\t%d", &proc->ppid) == 1;
    } else if (text.starts_with("Uid:")) {
        seen->uid = sscanf(line, "Uid:\t%d\t%d\t%*d\t%*d", &proc->uid, &proc->euid) == 2;
    } else if (text.starts_with("Gid:")) {
        seen->gid = sscanf(line, "Gid:\t%d\t%d\t%*d\t%*d", &proc->gid, &proc->egid) == 2;
    }
}

} // namespace

extern "C" int VLIBCProcGetByPid(int pid, PVLIBC_PROC* proc)
{
    if (pid <= 0 || !proc) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueMalloc<VLIBC_PROC> record(static_cast<VLIBC_PROC*>(calloc(1, sizeof(VLIBC_PROC))));
    if (!record) return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
    record->pid = pid;

    char statusFile[64];
    snprintf(statusFile, sizeof statusFile, "/proc/%d/status", pid);
    UniqueFile fp(fopen(statusFile, "r"));
    if (!fp) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1;
    StatusFields seen;
    char line[1024];
    while (fgets(line, sizeof line, fp.get()))
        ParseLine(line, record.get(), &seen);

    const char* missing = !seen.name    ? "Name"
                          : !seen.state ? "State"
                          : !seen.ppid  ? "PPid"
                          : !seen.uid   ? "Uid"
                          : !seen.gid   ? "Gid"
                                        : nullptr;
    if (missing) {
        VERR(VLIBC_ERR_SYSCALL_FAILED);
        VLOG_ERRSTATE(LOG_ERR, "Fail to parse %s from %s", missing, statusFile);
        return -1;
    }
    *proc = record.release();
    return 0;
}

extern "C" void VLIBCProcFree(PVLIBC_PROC proc)
{
    free(proc);
}
