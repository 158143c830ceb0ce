// error_state.cpp: the one error record of the process (see error_state.h).
#include "helpers/error_state.h"

namespace velm::base {
ErrorState& TheErrorState()
{
    static ErrorState state;
    return state;
}
} // namespace velm::base
