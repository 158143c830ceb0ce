// checksum.cpp: the checksum and byte count of an image, as the appliance's cksum tool
// prints them; the flash plan compares them to skip unchanged images.
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

#include "helpers/command.h"
#include "version.h"

using velm::base::CommandOptions;
using velm::base::CommandOutcome;
using velm::base::RunCommand;

int UPDTGetChecksum(const char* path, char* checksum, char* size)
{
    if (!path || !checksum || !size) return -1;
    // The path is one argument, whole and never cut: a cut path would name another file.
    std::string output;
    CommandOptions options;
    options.output = &output;
    CommandOutcome outcome = RunCommand({"/usr/bin/cksum", path}, options);
    // A checksum counts only when the tool ran to success and printed both words: anything
    // else is no checksum, never an empty one that would compare equal to another.
    char sum[16], bytes[16];
    if (!outcome.succeeded() || sscanf(output.c_str(), "%15s %15s", sum, bytes) != 2) {
        syslog(LOG_ERR, "Fail to get checksum of %s (%s)\n", path, outcome.Describe().c_str());
        return -1;
    }
    memcpy(checksum, sum, strlen(sum) + 1);
    memcpy(size, bytes, strlen(bytes) + 1);
    return 0;
}
