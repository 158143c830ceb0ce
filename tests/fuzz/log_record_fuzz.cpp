// log_record_fuzz.cpp: a ring-log record body as input, converted to a text-log line with the
// event text catalogue in place (its sections and "@1".."@4" placeholders). The catalogue
// lives at a fixed appliance path, so the target runs in a mount namespace of its own.
#include <cstdint>
#include <cstdio>

#include "configupdate/steps_tasks.h"
#include "private_paths.h"

namespace {
// Ids of the seed records: section = id with its low 20 bits cleared, key = id.
const char kCatalogue[] = "[11100000]\n"
                          "11100001=\"User [@1] logged in from [@2].\"\n"
                          "11100002=\"Share [@1] of volume [@2] was @3 by @4.\"\n"
                          "[12300000]\n"
                          "12300005=\"Backup task [@1] finished.\"\n";
FILE* gOut = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::EnterPrivatePaths(argc, argv);
    fuzz::WriteAt("/usr/velm/velmsdk/texts/enu/events", kCatalogue, sizeof kCatalogue - 1);
    gOut = std::fopen("/dev/null", "w");
    return gOut ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConvertLogRecord(gOut, data, size);
    return 0;
}
