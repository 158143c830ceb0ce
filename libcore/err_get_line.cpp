// err_get_line.cpp: the source line that recorded the last failure.
#include "vlibc.h"
#include "internal/err_state.h"

extern "C" int VLIBCErrGetLine(void)
{
    return vlibc::internal::TheErrState().line;
}
