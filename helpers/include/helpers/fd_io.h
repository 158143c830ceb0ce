// fd_io.h: whole reads, whole writes and copies on plain descriptors, with EINTR retried and
// short writes continued. They record no error state: callers name the failure (read, write,
// open) in their own terms.
#pragma once

#include <string>
#include <string_view>

namespace velm::base {

// Writes all of `bytes`; false (errno set, or 0 for a write that made no progress) otherwise.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

// Reads to the end of `fd`, appending to `*into` when it is given. False on a read error.
[[nodiscard]] bool ReadAll(int fd, std::string* into);

// Copies the rest of `in` to `out`. False on a read or write error.
[[nodiscard]] bool CopyFd(int in, int out);

} // namespace velm::base
