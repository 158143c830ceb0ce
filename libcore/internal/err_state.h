// err_state.h: the process-wide error record behind VLIBCErrGet/VLIBCErrSet.
// Plain storage, no locking: the program is single-threaded.
#pragma once

namespace vlibc::internal {
struct ErrState {
    int code = 0;
    const char* file = nullptr; // stored, never copied: a module's compile-time name
    int line = 0;
};
ErrState& TheErrState();
} // namespace vlibc::internal
