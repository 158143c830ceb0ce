// update_log.cpp: the time-stamped update log "/var/log/velmupdate.log", kept across runs
// and emptied at the start of a run once it has grown past 10000 bytes.
#define VLOG_MODULE "updater"
#include "helpers/errors.h"
#include "vlibc_err.h"

#include <ctime>
#include <string>
#include <sys/stat.h>

#include "status.h"

void UPDTLog(const char* text)
{
    if (!text) return;
    char stamp[64] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (now != static_cast<time_t>(-1) && localtime_r(&now, &local))
        strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + "\t" + text;
    VLIBCErrorLogSet(kUpdateLogFile, line.c_str()); // adds the newline, syncs
}

void UPDTLogTrim()
{
    struct stat st;
    if (stat(kUpdateLogFile, &st) == 0 && st.st_size > kUpdateLogLimit)
        VLIBCErrorLogTruncate(kUpdateLogFile);
}
