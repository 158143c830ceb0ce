// checksum_file.h: verification of the boot device's checksum file "checksum.velm": for each
// image its CRC and size as the appliance's checksum tool prints them ("-o 3"), and a
// four-byte sample at a chosen offset; optionally a "#Velmcksum" summary line.
#pragma once

// Result codes of the verification (0 when every line checks).
constexpr int kCksumNoDirectory = 0x3100; // directory path absent or empty
constexpr int kCksumOpenFailed = 0x0900;  // checksum file, scratch file or image not opened
constexpr int kCksumStatFailed = 0x2700;  // an image's status could not be read
constexpr int kCksumToolFailed = 0x8100;  // the checksum command failed
constexpr int kCksumKeyTooSmall = 0x3200; // sample key smaller than the file's size
constexpr int kCksumSeekFailed = 0x2600;  // seeking to the sample failed
constexpr int kCksumShortSample = 0x0A00; // the sample could not be read in full
constexpr int kCksumMismatch = 0x3800;    // malformed line, wrong summary, any mismatch

// Checks every image listed in "<directory>/checksum.velm" with "/usr/bin/cksum -o 3" and
// the scratch file "/tmp/cksum.tmp*". Logs nothing; returns 0 or one of the codes above.
int VELMBootChecksumVerify(const char* directory);

namespace bootmedia {

// The same check with another checksum tool and scratch-file prefix (mkstemp adds a unique
// suffix). VELMBootChecksumVerify is this with "/usr/bin/cksum" and "/tmp/cksum.tmp".
int ChecksumVerifyWith(const char* directory, const char* tool, const char* scratchPrefix);

} // namespace bootmedia
