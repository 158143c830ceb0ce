// err_get_line.cpp: the source line that recorded the last failure.
#include "vlibc.h"
#include "helpers/error_state.h"

extern "C" int VLIBCErrGetLine(void)
{
    return velm::base::ErrorLine();
}
