// err_set.cpp: records code, module and line of a failure. The module name is stored, not
// copied: every recorder passes its own compile-time file name.
#include "vlibc.h"
#include "helpers/error_state.h"

extern "C" void VLIBCErrSet(int code, const char* file, int line)
{
    velm::base::RecordError(code, file, line);
}
