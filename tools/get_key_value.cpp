// get_key_value: the appliance's key reader ("/bin/get_key_value FILE KEY").
//
// Prints the value of KEY in the key/value file FILE followed by a newline, read with the core
// library's reader (first matching line; trimming and one pair of quotes removed). Exit status 0
// when the key has a value; 1 when it is absent or has none (nothing printed); 2 on a usage error
// or a file that cannot be read (a message on standard error).
#include <cstdio>
#include <vector>

#include "vlibc.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: get_key_value FILE KEY\n");
        return 2;
    }
    const char* file = argv[1];
    const char* key = argv[2];
    int size = VLIBCFileGetKeyValue(file, key, nullptr, 0, 0);
    if (size < 0) {
        fprintf(stderr, "get_key_value: cannot read %s [0x%04X]\n", file, VLIBCErrGet());
        return 2;
    }
    if (size == 0) return 1;
    std::vector<char> value(static_cast<size_t>(size));
    // The file may change between the two reads; a value that grew no longer fits.
    int got = VLIBCFileGetKeyValue(file, key, value.data(), size, 0);
    if (got == 0) return 1;
    if (got < 0) {
        fprintf(stderr, "get_key_value: cannot read %s [0x%04X]\n", file, VLIBCErrGet());
        return 2;
    }
    printf("%s\n", value.data());
    return 0;
}
