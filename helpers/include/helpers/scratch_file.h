// scratch_file.h: the one scratch file in the shared /tmp, for the output of commands and for
// temporary copies. It is made exclusively under a unique name (mkstemp: "<prefix>XXXXXX"), so
// that no file planted under a fixed name, or a link, is written through, and it is removed
// when the scope ends. Commands reopen it by its path, which only its owner can replace in
// sticky /tmp; the descriptor stays open for callers that write through it.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/unique.h"

namespace velm::base {

class ScratchFile {
  public:
    // `prefix` is the fixed name the file's unique name starts with; `mode` its mode bits
    // (mkstemp makes 0600), e.g. 0644 for a file that is copied on and must stay readable
    // like the file it becomes.
    explicit ScratchFile(const std::string& prefix, mode_t mode = 0600) : path_(prefix + "XXXXXX")
    {
        fd_.reset(mkstemp(path_.data()));
        if (fd_ && (mode == 0600 || fchmod(fd_.get(), mode) == 0)) return;
        if (fd_) unlink(path_.c_str());
        fd_.reset();
        path_.clear();
    }
    ~ScratchFile()
    {
        if (!path_.empty()) unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool ok() const { return !path_.empty(); }
    // The file stays: after it was renamed into place, its name is no longer ours to remove.
    void release() { path_.clear(); }
    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }

  private:
    std::string path_;
    UniqueFd fd_;
};

} // namespace velm::base
