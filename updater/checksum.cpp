// checksum.cpp: the checksum and byte count of an image, as the appliance's cksum tool
// prints them; the flash plan compares them to skip unchanged images.
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

#include "internal/shell_quote.h"
#include "version.h"

using vlibc::internal::ShellQuote;

int UPDTGetChecksum(const char* path, char* checksum, char* size)
{
    if (!path || !checksum || !size) return -1;
    // The path is quoted whole and never cut: a cut path would name another file.
    std::string cmd = std::string("/usr/bin/cksum") + " " + ShellQuote(path);
    FILE* fp = popen(cmd.c_str(), "r");
    if (!fp) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", path);
        return -1;
    }
    char sum[16], bytes[16];
    int words = fscanf(fp, "%15s %15s", sum, bytes);
    if (words >= 1) memcpy(checksum, sum, strlen(sum) + 1);
    if (words >= 2) memcpy(size, bytes, strlen(bytes) + 1);
    pclose(fp);
    return 0;
}
