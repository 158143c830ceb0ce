// run_settings.cpp: storage of the run settings.
#include "run_settings.h"

RunSettings gRunSettings;
