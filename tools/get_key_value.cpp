// get_key_value: the appliance's key reader ("/bin/get_key_value FILE KEY").
//
// Prints the value of KEY in the key/value file FILE followed by a newline, read with the core
// library's reader (first matching line; trimming and one pair of quotes removed). Exit status 0
// when the key has a value; 1 when it is absent or has none (nothing printed); 2 on a usage error
// or a file that cannot be read (a message on standard error).
#include <cstdio>
#include <string_view>

#include "helpers/kv_read.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: get_key_value FILE KEY\n");
        return 2;
    }
    const char* file = argv[1];
    const char* key = argv[2];
    // One pass over the file, whatever the value's length; the value is printed from the
    // reader's buffer (first match: the reader stops there), not copied.
    int code = 0;
    int found = velm::base::ReadKeyValue(
        file, key, 0,
        [](std::string_view value) {
            value = value.substr(0, value.find('\0')); // printed as a C string
            fwrite(value.data(), 1, value.size(), stdout);
            putchar('\n');
        },
        &code);
    if (found < 0) {
        fprintf(stderr, "get_key_value: cannot read %s [0x%04X]\n", file, code);
        return 2;
    }
    return found == 0 ? 1 : 0;
}
