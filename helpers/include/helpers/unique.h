// unique.h: RAII owners for the resources modules hold: descriptors, streams and malloc'd
// blocks (the core's lists and hashes: vlibc_owners.h). No cleanup ladders; a scope exit
// releases.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace velm::base {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct FileCloser {
    void operator()(FILE* fp) const { fclose(fp); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
template <typename T> using UniqueMalloc = std::unique_ptr<T, FreeDeleter>;

// Lends the address of an owned block's pointer to a function that may replace the block,
// and hands the (possibly new) block back to the owner when done:
//   HandleRef(list).ptr() -> PSZLIST*   (VLIBCSzListPush(HandleRef(list), "x"))
// The loan lasts to the end of the full expression: two loans of one owner in the same
// expression (a || b) hand the second call a null handle, so take one per statement.
template <typename Owner> class HandleRef {
  public:
    explicit HandleRef(Owner& owner) : owner_(owner), raw_(owner.release()) {}
    ~HandleRef() { owner_.reset(raw_); }
    operator typename Owner::pointer *() { return &raw_; }

  private:
    Owner& owner_;
    typename Owner::pointer raw_;
};

} // namespace velm::base
