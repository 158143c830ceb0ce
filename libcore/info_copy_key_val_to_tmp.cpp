// info_copy_key_val_to_tmp.cpp: publishes one setting of the live settings file as the
// one-value file "/tmp/<key>", which the appliance's scripts read.
//
// The value is written to a scratch file beside it that is created exclusively (nothing
// outside reads the scratch name, so it carries a unique suffix after "<key>.tmp"), then
// renamed onto the published name: a link planted in /tmp is never written through.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VLIBCINFOCopyKeyValToTmp(const char* key)
{
    if (!key) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // The published name is a file name in /tmp; a key that would leave /tmp or be cut to
    // fit the contract's 64-byte path is refused.
    char path[64];
    int n = snprintf(path, sizeof path, "/tmp/%s", key);
    if (!*key || std::strchr(key, '/') || n < 0 || static_cast<size_t>(n) >= sizeof path - 4)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;

    char value[64];
    if (VLIBCFileGetKeyValue("/etc/velminfo.conf", key, value, sizeof value, 0) <= 1) return -1;

    char scratch[96];
    snprintf(scratch, sizeof scratch, "/tmp/%s.tmp.XXXXXX", key);
    UniqueFd fd(::mkostemp(scratch, O_CLOEXEC));
    if (!fd) {
        VLOG(LOG_ERR, "failed to create/truncate file %s", scratch);
        return -1;
    }
    // Readable as a plainly created file would be: other programs read it.
    mode_t mask = ::umask(0);
    ::umask(mask);
    size_t length = std::strlen(value);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0 ||
        ::write(fd.get(), value, length) != static_cast<ssize_t>(length) ||
        ::close(fd.release()) != 0) {
        VLOG(LOG_ERR, "failed to write %s to file %s", value, scratch);
        ::unlink(scratch);
        return -1;
    }
    if (::rename(scratch, path) != 0) {
        VLOG(LOG_ERR, "failed to rename %s to %s", scratch, path);
        ::unlink(scratch);
        return -1;
    }
    return 0;
}
