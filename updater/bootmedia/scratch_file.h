// scratch_file.h: a scratch file in the shared /tmp for the output of shell commands. It is
// made exclusively under a unique name (mkstemp: "<prefix>.XXXXXX"), so that no file planted
// under a fixed name, or a link, is written through, and it is removed when the scope ends.
// Commands reopen it by its path, which only its owner (root) can replace in sticky /tmp.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/unique.h"

namespace bootmedia {

class ScratchFile {
  public:
    // `mode`: the file's mode bits (mkstemp makes 0600), e.g. 0644 for a file that is copied
    // on and must stay readable like the file it becomes.
    explicit ScratchFile(const std::string& prefix, mode_t mode = 0600) : path_(prefix + ".XXXXXX")
    {
        vlibc::internal::UniqueFd fd(mkstemp(path_.data()));
        if (fd && (mode == 0600 || fchmod(fd.get(), mode) == 0)) return;
        if (fd) unlink(path_.c_str());
        path_.clear();
    }
    ~ScratchFile()
    {
        if (!path_.empty()) unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace bootmedia
