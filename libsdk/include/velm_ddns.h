/* velm_ddns.h: dynamic DNS accounts, one section per account in "/etc/ddns.conf". */
#ifndef VELM_DDNS_H
#define VELM_DDNS_H

#include "vlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The dynamic DNS settings file. */
#define VELM_DDNS_CONF "/etc/ddns.conf"

/* Appends the name of every section of VELM_DDNS_CONF to the caller's list (allocated by the
 * caller, grown through the handle). Returns the number of items in the list afterwards, or -1
 * (the error state names the failure, 0x0900 when the file cannot be read). */
int VELMDDNSEnumSection(PSZLIST* list);

#ifdef __cplusplus
}
#endif

#endif
