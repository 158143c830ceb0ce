// zlib_crc32_bench: the reference for "cksum -o 3": one zlib crc32 call per read of the
// file, printed as cksum prints it. Used by hot_paths_bench.py.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    static unsigned char buf[1 << 18];
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned long long bytes = 0;
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0; bytes += static_cast<size_t>(n))
        crc = crc32(crc, buf, static_cast<uInt>(n));
    close(fd);
    printf("%lu %llu %s\n", crc, bytes, argv[1]);
    return 0;
}
