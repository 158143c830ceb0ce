// err_get.cpp: the code of the last recorded failure. Successful calls never clear it.
#include "vlibc.h"
#include "helpers/error_state.h"

extern "C" int VLIBCErrGet(void)
{
    return velm::base::ErrorCode();
}
