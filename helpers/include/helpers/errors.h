// errors.h: the one definition of error recording and logging for every module.
//
// VERR records a code with the recording module's file name and line (the error state
// names the deepest point of failure). VLOG writes "%s:%d " plus text to syslog at a
// priority; VLOG_ERRSTATE appends "[0x%04X %s:%d]" from the error state. The module name
// in log lines is VLOG_MODULE: the file name for library modules; program files define it
// (as "updater", "updater_lib", "libconfigupdate") before including this header.
// VLOG_FN and VLOG_AT are the other two line forms ("module:line(function)" and
// "function(line):"), so that no file defines its own copy.
// openlog is never called: lines carry the default identity and facility.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <syslog.h>
#include <type_traits>

#include "helpers/call_site.h"
#include "helpers/error_state.h"

#ifndef VLOG_MODULE
#define VLOG_MODULE __FILE_NAME__
#endif

#define VERR(code) velm::base::RecordError((code), __FILE_NAME__, __LINE__)

namespace velm::base {
// The module of a call site: the file name of `where`, a pointer into its static string (the
// error state stores it without copying).
inline const char* ModuleOf(const CallSite& where)
{
    const char* path = where.file_name();
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
} // namespace velm::base

// Records a code under the module and line of `where`: shared helpers use it with the call
// site of the public function they serve, which is what the error state must name.
#define VERR_AT(where, code)                                                                       \
    velm::base::RecordError((code), velm::base::ModuleOf(where), static_cast<int>((where).line()))
#define VERR_ERRNO_AT(where, generic) VERR_AT(where, velm::base::CodeFromErrno(errno, (generic)))

#define VLOG(prio, fmt, ...)                                                                       \
    syslog((prio), "%s:%d " fmt, VLOG_MODULE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// "%s:%d(%s) ": module, line and function, the form of the flash engine's lines.
#define VLOG_FN(prio, fmt, ...)                                                                    \
    syslog((prio), "%s:%d(%s) " fmt, VLOG_MODULE, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

// "%s(%d): " alone: function and line, the form of the boot media's own lines (no module).
#define VLOG_AT(prio, fmt, ...)                                                                    \
    syslog((prio), "%s(%d): " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define VLOG_ERRSTATE(prio, fmt, ...)                                                              \
    syslog((prio), "%s:%d " fmt "[0x%04X %s:%d]", VLOG_MODULE,                                     \
           __LINE__ __VA_OPT__(, ) __VA_ARGS__, velm::base::ErrorCode(), velm::base::ErrorFile(),  \
           velm::base::ErrorLine())

namespace velm::base {

// The value printed by an argument check: integers as they are, pointers by address.
template <typename T> inline int ArgValue(T value)
{
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return static_cast<int>(reinterpret_cast<std::intptr_t>(value));
    else
        return static_cast<int>(value);
}

void ArgFailed(const char* module, int line, const char* condition, int value);

// errno to error code, the one mapping of the error table; `generic` for anything else.
int CodeFromErrno(int err, int generic);

} // namespace velm::base

// Argument check: true when `cond` fails, after logging
// "%s:%d Invaild Argument (%s)=[%d]\n" (spelled so: readers match it) and recording 0x0D00.
//   if (VARG_BAD(nullptr != file, file)) return -1;
#define VARG_BAD(cond, value)                                                                      \
    (!(cond) &&                                                                                    \
     (velm::base::ArgFailed(__FILE_NAME__, __LINE__, #cond, velm::base::ArgValue(value)), true))

// Record the code that errno maps to (ENOENT 0x0700, EACCES 0x0300, ...) or `generic`.
#define VERR_ERRNO(generic) VERR(velm::base::CodeFromErrno(errno, (generic)))
