// error_state.h: the process-wide record of the last failure: code (error_codes.h), module and
// line. Never cleared on success. Plain storage, no locking: the programs are single-threaded.
// The core library's VLIBCErr* functions are this record's C interface.
//
// There is one record per process. In the shared libraries it lives in libvlibc, which
// exports its accessor privately to the device library; the static archives hold it once.
#pragma once

#include "helpers/error_codes.h"

namespace velm::base {

struct ErrorState {
    int code = 0;
    const char* file = nullptr; // stored, never copied: a module's compile-time name
    int line = 0;
};

ErrorState& TheErrorState();

// Records `code` under `file` and `line`.
inline void RecordError(int code, const char* file, int line)
{
    ErrorState& state = TheErrorState();
    state.code = code;
    state.file = file;
    state.line = line;
}

inline int ErrorCode()
{
    return TheErrorState().code;
}
inline const char* ErrorFile()
{
    return TheErrorState().file;
}
inline int ErrorLine()
{
    return TheErrorState().line;
}

} // namespace velm::base
