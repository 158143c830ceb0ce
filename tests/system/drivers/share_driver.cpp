// share_driver.cpp: creates and lists the shared folders of the simulated appliance through
// the device library's share functions, so that fixtures hold a share database in the form
// the appliance writes.
//
//   share_driver add NAME PATH [COMMENT]   create (or replace) a share; its folder is created
//   share_driver list                      one line per share: "NAME PATH RECYCLEBIN"
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "velm_share.h"
#include "vlibc.h"

int main(int argc, char** argv)
{
    if (argc >= 4 && !strcmp(argv[1], "add")) {
        VELMSHARE share{};
        snprintf(share.name, sizeof share.name, "%s", argv[2]);
        snprintf(share.path, sizeof share.path, "%s", argv[3]);
        snprintf(share.comment, sizeof share.comment, "%s", argc > 4 ? argv[4] : "");
        std::error_code ignored;
        std::filesystem::create_directories(share.path, ignored);
        if (VELMShareSet(&share) != 1) {
            fprintf(stderr, "share_driver: cannot add %s [0x%04X]\n", argv[2], VLIBCErrGet());
            return 1;
        }
        return 0;
    }
    if (argc == 2 && !strcmp(argv[1], "list")) {
        PSZLIST names = VLIBCSzListAlloc(0);
        if (!names || VELMShareEnum(&names) < 0) return 1;
        for (int i = 0; i < names->count; ++i) {
            VELMSHARE share{};
            if (VELMShareGet(names->items[i], &share) != 1) return 1;
            printf("%s %s %s\n", share.name, share.path, share.recycleBin ? "yes" : "no");
        }
        VLIBCSzListFree(names);
        return 0;
    }
    fprintf(stderr, "usage: share_driver add NAME PATH [COMMENT] | share_driver list\n");
    return 2;
}
