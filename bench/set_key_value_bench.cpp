// set_key_value_bench: sets one key of a key/value file through the core library, the way a
// shell user would run `sed -i` on it. Used by hot_paths_bench.py.
//
//   set_key_value_bench FILE KEY VALUE     exit status 0 when set, 1 when the set failed
#include <cstdio>

#include "vlibc.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: set_key_value_bench FILE KEY VALUE\n");
        return 2;
    }
    return VLIBCFileSetKeyValue(argv[1], argv[2], argv[3], nullptr) == 1 ? 0 : 1;
}
