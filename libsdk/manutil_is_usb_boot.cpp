// manutil_is_usb_boot.cpp: whether the appliance boots from its boot device (the kernel
// sets its dynamic-module flag there) rather than from raw flash.
//
// The update run asks this at every start, so the flag is read with plain reads and parsed
// by hand: a stdio stream and scanf brought their buffers and a large part of the C
// library's code into every start of the program.
#include "helpers/errors.h"
#include "helpers/unique.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "velm_volume.h"

using velm::base::UniqueFd;

extern "C" int manutil_is_usb_boot(void)
{
    const char* path = "/proc/sys/kernel/velm_dyn_module";
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open %s", __FILE_NAME__, __LINE__, path);
        return 0;
    }
    // A decimal number as scanf's "%d" reads it: white space, a sign, digits. Nothing but
    // white space (or a failed read) is the end of input; anything else that is not a
    // number counts as 0. The kernel writes a short number: its first bytes are enough.
    char text[64];
    ssize_t got;
    do
        got = read(fd.get(), text, sizeof text - 1);
    while (got < 0 && errno == EINTR);
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    text[size] = '\0';
    size_t start = 0;
    while (start < size && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    if (got < 0 || start == size) {
        VLOG(LOG_ERR, "fgets failed for SZF_SYS_HAS_DYN_MODULE");
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(text + start, &end, 10);
    const bool converted = end != text + start;
    return converted && static_cast<int>(value) != 0 ? 1 : 0;
}
