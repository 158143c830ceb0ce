// cksum: the appliance's checksum tool ("/usr/bin/cksum").
//
//   cksum [FILE...]        "<CRC> <bytes> <FILE>": the POSIX cksum CRC (polynomial 0x04C11DB7,
//                          most significant bit first, the length appended, complemented)
//   cksum -o 3 [FILE...]   "<CRC> <bytes> <FILE>": the ISO 8802-3 (Ethernet, zlib) CRC-32
//                          (reflected polynomial 0xEDB88320, initial and final inversion)
//
// Both print the CRC in decimal. Without FILE it reads standard input and prints no name.
// Callers read the first two words of the output (checksum.velm holds the "-o 3" words).
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<uint32_t, 256> MakeTable(bool reflected)
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c;
        if (reflected) {
            c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        } else {
            c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr auto kPosixTable = MakeTable(false);
constexpr auto kIsoTable = MakeTable(true);

struct Sum {
    uint32_t crc;
    uint64_t bytes;
};

// Reads fd to its end; false on a read error (errno set).
bool Checksum(int fd, bool iso, Sum& out)
{
    uint32_t crc = iso ? 0xFFFFFFFFu : 0;
    uint64_t bytes = 0;
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        bytes += static_cast<uint64_t>(n);
        for (ssize_t i = 0; i < n; ++i) {
            if (iso)
                crc = kIsoTable[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
            else
                crc = (crc << 8) ^ kPosixTable[((crc >> 24) ^ buf[i]) & 0xFF];
        }
    }
    if (iso) {
        crc = ~crc;
    } else {
        for (uint64_t len = bytes; len != 0; len >>= 8)
            crc = (crc << 8) ^ kPosixTable[((crc >> 24) ^ (len & 0xFF)) & 0xFF];
        crc = ~crc;
    }
    out = {crc, bytes};
    return true;
}

int Usage()
{
    fprintf(stderr, "usage: cksum [-o 3] [file ...]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool iso = false;
    int opt;
    while ((opt = getopt(argc, argv, "o:")) != -1) {
        if (opt != 'o' || strcmp(optarg, "3") != 0) return Usage();
        iso = true;
    }
    int status = 0;
    Sum sum{};
    if (optind == argc) {
        if (!Checksum(STDIN_FILENO, iso, sum)) {
            fprintf(stderr, "cksum: stdin: %s\n", strerror(errno));
            return 1;
        }
        printf("%u %llu\n", sum.crc, static_cast<unsigned long long>(sum.bytes));
        return 0;
    }
    for (int i = optind; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !Checksum(fd, iso, sum)) {
            fprintf(stderr, "cksum: %s: %s\n", argv[i], strerror(errno));
            if (fd >= 0) close(fd);
            status = 1;
            continue;
        }
        close(fd);
        printf("%u %llu %s\n", sum.crc, static_cast<unsigned long long>(sum.bytes), argv[i]);
    }
    return status;
}
