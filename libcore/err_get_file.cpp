// err_get_file.cpp: the module that recorded the last failure (may be null).
#include "vlibc.h"
#include "helpers/error_state.h"

extern "C" const char* VLIBCErrGetFile(void)
{
    return velm::base::ErrorFile();
}
