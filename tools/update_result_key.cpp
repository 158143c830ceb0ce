// update_result_key.cpp: prints the message key of an update run's exit status, as the
// appliance's update front end looks it up ("update_result_key 21" -> error_update_unknown).
// Statuses without a key (255, the usage error) print nothing and exit 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "status.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s EXIT-STATUS\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    long status = strtol(argv[1], &end, 10);
    if (errno || !end || *end || end == argv[1]) {
        fprintf(stderr, "%s: not a number: %s\n", argv[0], argv[1]);
        return 2;
    }
    const char* key = (status >= 0 && status < kResultKeyCount)
                          ? UPDTResultKey(static_cast<int>(status))
                          : nullptr;
    if (!key) return 1;
    printf("%s\n", key);
    return 0;
}
