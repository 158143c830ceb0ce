// fuzz_file.h: the scratch directory of a fuzz target, and writing the input into one of its
// files, so that readers of files run on exactly the bytes the fuzzer chose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

// A private directory, made once per process (on /dev/shm when it exists: the targets write
// a file per input) and removed at exit.
inline const std::string& Dir()
{
    static const std::string dir = [] {
        std::string pattern =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz.XXXXXX" : "/tmp/fuzz.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        static std::string cleanup = "/bin/rm -rf '" + pattern + "'";
        std::atexit([] { (void)!std::system(cleanup.c_str()); });
        return pattern;
    }();
    return dir;
}

// Writes `data` to Dir()/name and returns its path.
inline std::string Write(const char* name, const uint8_t* data, size_t size)
{
    std::string path = Dir() + "/" + name;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) std::abort();
    if (size && std::fwrite(data, 1, size, fp) != size) std::abort();
    std::fclose(fp);
    return path;
}

} // namespace fuzz
