// net_if_enum.cpp: the names of the interfaces the kernel has now, as its interface index
// lists them (present interfaces, up or down).
#include <net/if.h>

#include "helpers/errors.h"
#include "velm_net.h"

extern "C" int VELMNetIfEnum(PSZLIST* list)
{
    if (!list || !*list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    struct if_nameindex* names = if_nameindex();
    if (!names) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1;
    int count = 0;
    for (struct if_nameindex* n = names; n->if_index != 0 && count < VELM_NET_IF_MAX; ++n) {
        if (VLIBCSzListPush(list, n->if_name) < 0) {
            if_freenameindex(names);
            return -1;
        }
        ++count;
    }
    if_freenameindex(names);
    return count;
}
