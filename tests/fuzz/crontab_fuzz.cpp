// crontab_fuzz.cpp: a crontab as input, read back by the schedule reader for the command of
// every line (and for a command that is on no line). The reader works on "/etc/crontab", so the
// target runs in a mount namespace of its own (private_paths.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "private_paths.h"
#include "velm_schedule.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::EnterPrivatePaths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteAt("/etc/crontab", data, size);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    VELMSCHEDULE schedule{};
    VELMScheduleGet("/usr/bin/absent-command", &schedule);
    // The command of each line is what follows its sixth blank-separated field; try the text
    // after the last tab and after the last blank of every line.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        for (char sep : {'\t', ' '}) {
            size_t at = line.rfind(sep);
            if (at == std::string_view::npos) continue;
            std::string key(line.substr(at + 1));
            if (key.find('\0') == std::string::npos) VELMScheduleGet(key.c_str(), &schedule);
        }
        start = end + 1;
    }
    return 0;
}
