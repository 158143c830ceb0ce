// status_file.cpp: the progress record in "/tmp/update.progress". The update front end
// reads the file at any moment; each write takes an exclusive flock, and the record is
// written over the start of the file so that the file never appears empty.
#define VLOG_MODULE "updater"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"

#include <cstdio>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "status.h"

using velm::base::UniqueFd;

namespace {

constexpr int kLockRetries = 20;         // further tries after the first
constexpr useconds_t kLockPauseUs = 337; // about 7 ms in all before the write is given up

} // namespace

namespace {

// Creates `path` holding `text` when it does not exist: the text is written to a scratch file
// beside it, which is then linked under the name. The name never shows an empty file, also
// when the write fails (a full /tmp): then there is no file, as before. The scratch file has
// no name of its own where the file system allows it (O_TMPFILE), so a run killed meanwhile
// leaves nothing behind; elsewhere it is made exclusively under a unique name. 0, 1 when the
// file appeared meanwhile (the caller writes to it), -1 when it cannot be created, -3 when the
// text cannot be written.
int CreateWithText(const char* path, const char* text)
{
    const std::string dir = velm::base::DirectoryOf(path);
    std::string temp; // the scratch file's name, while it has one
    UniqueFd fd(open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (!fd) {
        temp = std::string(path) + ".XXXXXX";
        fd.reset(mkostemp(temp.data(), O_CLOEXEC)); // exclusive: a planted name is never used
        if (!fd) return -1;
    }
    size_t len = strlen(text);
    bool written =
        fchmod(fd.get(), 0644) == 0 && write(fd.get(), text, len) == static_cast<ssize_t>(len);
    int rc = -3;
    if (written) {
        const std::string from = temp.empty() ? "/proc/self/fd/" + std::to_string(fd.get()) : temp;
        int linked =
            linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path, temp.empty() ? AT_SYMLINK_FOLLOW : 0);
        rc = linked == 0 ? 0 : errno == EEXIST ? 1 : -1;
    }
    if (!temp.empty()) unlink(temp.c_str());
    return rc;
}

} // namespace

int UPDTWriteStatusFile(const char* path, const char* text, int retry)
{
    if (!path || !text) return -1;
    // Opened without following a link: the file lives in the shared /tmp, where anyone
    // could plant a link to a file of their choosing under this well-known name.
    UniqueFd fd(open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        int created = CreateWithText(path, text);
        if (created != 1) return created;
        fd.reset(open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd) return -1;

    int tries = retry ? 1 + kLockRetries : 1;
    bool locked = false;
    for (int i = 0; i < tries && !locked; ++i) {
        if (i > 0) usleep(kLockPauseUs);
        locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    }
    if (!locked) return -2;

    // Written over the start of the file, never truncated first: when the write fails the
    // last good record stays readable.
    size_t len = strlen(text);
    bool written = pwrite(fd.get(), text, len, 0) == static_cast<ssize_t>(len);
    flock(fd.get(), LOCK_UN);
    return written ? 0 : -3;
}

int UPDTFormatProgress(char* buffer, size_t size, char stage, int value)
{
    // The six blanks overwrite the tail of an earlier, longer record; the record itself
    // ends at its second colon.
    return snprintf(buffer, size, "%c:%d:      ", stage, value);
}

int UPDTSetProgress(char stage, int value)
{
    char record[20];
    UPDTFormatProgress(record, sizeof(record), stage, value);
    int rc = UPDTWriteStatusFile(kProgressFile, record, 1);
    // The run goes on without its progress record, but says so once: a front end that shows
    // nothing is otherwise left unexplained. (A lock held elsewhere is the front end reading,
    // and is not worth a line.)
    static bool told = false;
    if ((rc == -1 || rc == -3) && !told) {
        int err = errno;
        told = true;
        struct stat st;
        if (lstat(kProgressFile, &st) == 0 && S_ISLNK(st.st_mode))
            VLOG(LOG_ERR, "progress record cannot be written: %s is a link, not followed",
                 kProgressFile);
        else
            VLOG(LOG_ERR, "progress record cannot be written: %s [%s]", kProgressFile,
                 strerror(err));
    }
    return rc;
}
