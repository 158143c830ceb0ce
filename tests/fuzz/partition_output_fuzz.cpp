// partition_output_fuzz.cpp: the partitioning tool's output as input; the first byte chooses
// the partition number asked for.
#include <cstdint>
#include <string_view>

#include "capacity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    uint64_t start = 0;
    uint32_t type = 0;
    std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
    RCParsePartitionOutput(output, data[0] % 8, "hda", &start, &type);
    RCParsePartitionOutput(output, data[0] % 8, "md0", &start, &type);
    return 0;
}
