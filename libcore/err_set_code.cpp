// err_set_code.cpp: records a code alone; module and line are cleared.
#include "vlibc.h"

extern "C" void VLIBCErrSetCode(int code)
{
    VLIBCErrSet(code, nullptr, 0);
}
