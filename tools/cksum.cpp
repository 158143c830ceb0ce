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
#include <zlib.h>

namespace {

// The POSIX CRC, eight bytes at a time: table k maps a byte to its CRC followed by k zero
// bytes, so eight lookups replace eight dependent steps of the byte-at-a-time loop.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakePosixTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

constexpr Tables kPosix = MakePosixTables();

uint32_t PosixByte(uint32_t crc, unsigned char byte)
{
    return (crc << 8) ^ kPosix[0][(crc >> 24) ^ byte];
}

uint32_t PosixUpdate(uint32_t crc, const unsigned char* p, size_t n)
{
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t hi = crc ^ (static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 8 | p[3]);
        crc = kPosix[7][hi >> 24] ^ kPosix[6][(hi >> 16) & 0xFF] ^ kPosix[5][(hi >> 8) & 0xFF] ^
              kPosix[4][hi & 0xFF] ^ kPosix[3][p[4]] ^ kPosix[2][p[5]] ^ kPosix[1][p[6]] ^
              kPosix[0][p[7]];
    }
    for (; n > 0; ++p, --n)
        crc = PosixByte(crc, *p);
    return crc;
}

struct Sum {
    uint32_t crc;
    uint64_t bytes;
};

// Reads fd to its end; false on a read error (errno set). "-o 3" is zlib's CRC-32.
bool Checksum(int fd, bool iso, Sum& out)
{
    uint32_t crc = iso ? static_cast<uint32_t>(crc32(0L, Z_NULL, 0)) : 0;
    uint64_t bytes = 0;
    static unsigned char buf[1 << 18];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        bytes += static_cast<uint64_t>(n);
        if (iso)
            crc = static_cast<uint32_t>(crc32(crc, buf, static_cast<uInt>(n)));
        else
            crc = PosixUpdate(crc, buf, static_cast<size_t>(n));
    }
    if (!iso) {
        for (uint64_t len = bytes; len != 0; len >>= 8)
            crc = PosixByte(crc, static_cast<unsigned char>(len & 0xFF));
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
