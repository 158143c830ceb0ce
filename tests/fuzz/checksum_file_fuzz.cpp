// checksum_file_fuzz.cpp: the boot device's checksum file as input, beside one image, with a
// checksum tool that prints nothing (the lines are parsed and the image sampled; the tool's
// answer never matches).
#include "bootmedia/checksum_file.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool image = [] {
        const uint8_t bytes[] = "an image of some bytes\n";
        fuzz::Write("zImage", bytes, sizeof bytes);
        return true;
    }();
    (void)image;
    fuzz::Write("checksum.velm", data, size);
    bootmedia::ChecksumVerifyWith(fuzz::Dir().c_str(), "/bin/true",
                                  (fuzz::Dir() + "/cksum.tmp").c_str());
    return 0;
}
