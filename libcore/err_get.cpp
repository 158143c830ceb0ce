// err_get.cpp: the code of the last recorded failure. Successful calls never clear it.
#include "vlibc.h"
#include "internal/err_state.h"

extern "C" int VLIBCErrGet(void)
{
    return vlibc::internal::TheErrState().code;
}
