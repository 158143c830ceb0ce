// private_paths.h: for targets whose reader works on fixed appliance paths ("/etc/crontab",
// "/usr/velm/..."): the target process enters a private root of its own (private_root.h), so
// the fixed paths can be written without touching the machine's files. libFuzzer's corpus and
// artifact directories (in the build tree) stay the real ones, also when the tree itself lies
// under /tmp: they are opened before /tmp is hidden and handed to libFuzzer as
// "/proc/self/fd/N", which reaches the opened directory whatever is mounted over its path.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "private_root.h"

namespace fuzz {

// The directory `dir` as a path that stays valid after the mounts: "/proc/self/fd/N" of a
// descriptor opened now (kept open for the process). Empty when it cannot be opened.
inline std::string PinnedDirectory(const std::string& dir)
{
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
}

// Rewrites libFuzzer's arguments that name places in the file system (corpus directories,
// "-artifact_prefix=DIR/NAME-") to their pinned form. Arguments are read by libFuzzer after
// LLVMFuzzerInitialize, so the rewritten vector is what it uses.
inline void PinPathArguments(int* argc, char*** argv)
{
    static std::vector<std::string> storage;
    static std::vector<char*> pointers;
    storage.assign(*argv, *argv + *argc);
    for (size_t i = 1; i < storage.size(); ++i) {
        std::string& arg = storage[i];
        static constexpr std::string_view kPrefix = "-artifact_prefix=";
        if (arg.rfind(kPrefix, 0) == 0) {
            std::string value = arg.substr(kPrefix.size());
            size_t slash = value.rfind('/');
            std::string dir = slash == std::string::npos ? "." : value.substr(0, slash);
            std::string pinned = PinnedDirectory(dir.empty() ? "/" : dir);
            if (!pinned.empty())
                arg = std::string(kPrefix) + pinned + "/" +
                      (slash == std::string::npos ? value : value.substr(slash + 1));
            continue;
        }
        struct stat st {};
        if (arg.empty() || arg[0] == '-' || ::stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        std::string pinned = PinnedDirectory(arg);
        if (!pinned.empty()) arg = pinned;
    }
    pointers.clear();
    for (std::string& arg : storage)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
}

inline void EnterPrivatePaths(int* argc, char*** argv)
{
    PinPathArguments(argc, argv);
    std::string why;
    if (!testsupport::EnterPrivateRoot(&why)) {
        std::fprintf(stderr, "fuzz target needs a private root (root): %s\n", why.c_str());
        std::abort();
    }
}

// Writes `data` to the fixed path `path` (its directories made first).
inline void WriteAt(const std::string& path, const void* data, size_t size)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) std::abort();
    if (size && std::fwrite(data, 1, size, fp) != size) std::abort();
    std::fclose(fp);
}

} // namespace fuzz
