// private_paths.h: for targets whose reader works on fixed appliance paths ("/etc/crontab",
// "/usr/velm/..."): the target process moves into a mount namespace of its own in which /tmp
// is a fresh tmpfs and /etc and /usr are overlays whose changes stay in that tmpfs, so the
// fixed paths can be written without touching the machine's files. libFuzzer's corpus and
// artifact directories (in the build tree) stay the real ones.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

#include "private_mounts.h"

namespace fuzz {

inline void EnterPrivatePaths()
{
    std::string why;
    if (!testsupport::EnterPrivateMounts(&why)) {
        std::fprintf(stderr, "fuzz target needs private mounts (root): %s\n", why.c_str());
        std::abort();
    }
    mkdir("/tmp/.private-usr", 0700);
    mkdir("/tmp/.private-usr/upper", 0755);
    mkdir("/tmp/.private-usr/work", 0700);
    if (mount("overlay", "/usr", "overlay", 0,
              "lowerdir=/usr,upperdir=/tmp/.private-usr/upper,workdir=/tmp/.private-usr/work") !=
        0) {
        std::perror("overlay on /usr");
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
