/*
 * Holds the single process-wide error record, created on first use.
 */
#include "internal/err_state.h"

namespace vlibc::internal {
ErrState& TheErrState()
{
    static ErrState state;
    return state;
}
} // namespace vlibc::internal
