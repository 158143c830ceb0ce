// cksum: the appliance's checksum tool ("/usr/bin/cksum").
//
//   cksum [FILE...]        "<CRC> <bytes> <FILE>": the POSIX cksum CRC (polynomial 0x04C11DB7,
//                          most significant bit first, the length appended, complemented);
//                          on x86_64 with carry-less multiplication where the processor has it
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
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Eight bytes a round through the tables; the form for every target.
uint32_t PosixTables(uint32_t crc, const unsigned char* p, size_t n)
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

#if defined(__x86_64__)
// x^n mod P (P = 0x104C11DB7), the weights that move a block n bits further down the message.
constexpr uint64_t XPowMod(unsigned n)
{
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000u) r ^= 0x104C11DB7u;
    }
    return r;
}

constexpr uint64_t kBy576 = XPowMod(576), kBy512 = XPowMod(512);
constexpr uint64_t kBy192 = XPowMod(192), kBy128 = XPowMod(128);

#define FOLD_TARGET __attribute__((target("pclmul,ssse3")))

// 16 bytes as a polynomial: the first byte's top bit the highest coefficient.
FOLD_TARGET __m128i LoadBlock(const unsigned char* at)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// acc moved onward by the distance whose weights are `by`, added to `next`.
FOLD_TARGET __m128i Fold(__m128i acc, __m128i by, __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(acc, by, 0x11), _mm_clmulepi64_si128(acc, by, 0x00)),
        next);
}

// The POSIX CRC with carry-less multiplication, 64 bytes a round. The message is a polynomial
// whose highest coefficient is the first byte's top bit; a 128-bit block H·x^64 + L that lies
// n bits before another is worth H·(x^(n+64) mod P) + L·(x^n mod P) there, a value below 96
// bits, so four blocks at a time are folded 512 bits onward into the next four, then into one.
// That block is congruent to everything read so far, and the table CRC of its 16 bytes is the
// CRC of all of them. The CRC so far enters as the first four bytes' xor. Whole 16-byte blocks
// only (at least 64 bytes); the caller finishes the rest with the tables.

FOLD_TARGET uint32_t PosixFold(uint32_t crc, const unsigned char* p, size_t blocks)
{
    const __m128i by512 = _mm_set_epi64x(kBy576, kBy512);
    const __m128i by128 = _mm_set_epi64x(kBy192, kBy128);
    __m128i a0 = _mm_xor_si128(LoadBlock(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    __m128i a1 = LoadBlock(p + 16), a2 = LoadBlock(p + 32), a3 = LoadBlock(p + 48);
    p += 64;
    blocks -= 4;
    for (; blocks >= 4; p += 64, blocks -= 4) {
        a0 = Fold(a0, by512, LoadBlock(p));
        a1 = Fold(a1, by512, LoadBlock(p + 16));
        a2 = Fold(a2, by512, LoadBlock(p + 32));
        a3 = Fold(a3, by512, LoadBlock(p + 48));
    }
    a1 = Fold(a0, by128, a1);
    a2 = Fold(a1, by128, a2);
    a3 = Fold(a2, by128, a3);
    for (; blocks > 0; p += 16, --blocks)
        a3 = Fold(a3, by128, LoadBlock(p));
    alignas(16) unsigned char rest[16];
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a3, reverse));
    return PosixTables(0, rest, sizeof rest);
}

bool HaveFold()
{
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return have;
}
#endif

uint32_t PosixUpdate(uint32_t crc, const unsigned char* p, size_t n)
{
#if defined(__x86_64__)
    if (n >= 64 && HaveFold()) {
        size_t blocks = n / 16;
        crc = PosixFold(crc, p, blocks);
        p += blocks * 16;
        n -= blocks * 16;
    }
#endif
    return PosixTables(crc, p, n);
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
