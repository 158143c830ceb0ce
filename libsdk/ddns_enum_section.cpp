// ddns_enum_section.cpp: the dynamic DNS accounts of the appliance, as the section names of
// its settings file, for the steps and services that walk every account.
#include "velm_ddns.h"

#include "helpers/errors.h"
#include "vlibc_section.h"

extern "C" int VELMDDNSEnumSection(PSZLIST* list)
{
    if (!list || !*list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return VLIBCFileEnumSection(VELM_DDNS_CONF, list);
}
