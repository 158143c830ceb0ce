// fd_io.cpp: whole reads, whole writes and descriptor copies.
#include "helpers/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace velm::base {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A write may take only part of the bytes: the written prefix is dropped and the rest
        // retried, EINTR is retried, and an error or zero-byte write returns false.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ReadAll(int fd, std::string* into)
{
    char buffer[4096];
    for (;;) {
        // Reads until end of file. True only on a clean end of file, false on a read error; with a
        // null target the bytes are read and discarded.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        if (into) into->append(buffer, static_cast<size_t>(n));
    }
}

bool CopyFd(int in, int out)
{
    char buffer[65536];
    for (;;) {
        // Copies in 64 KiB chunks until input ends. Any read or write error returns false, and
        // bytes already copied stay written.
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(out, std::string_view(buffer, static_cast<size_t>(n)))) return false;
    }
}

} // namespace velm::base
