/* vlibc_owners.h: owners of the core library's string lists and hashes for C++ callers: a
 * scope's exit frees the block (VLIBCSzListFree, VLIBCSzHashFree). Functions that may replace
 * a block take `&handle`: lend it with velm::base::HandleRef (helpers/unique.h) or pass the
 * address of a raw pointer kept in step with the owner. */
#ifndef VLIBC_OWNERS_H
#define VLIBC_OWNERS_H
#ifdef __cplusplus

#include <memory>

#include "vlibc_hash.h"
#include "vlibc_list.h"

namespace vlibc {

struct ListDeleter {
    void operator()(PSZLIST list) const { VLIBCSzListFree(list); }
};
struct HashDeleter {
    void operator()(PSZHASH hash) const { VLIBCSzHashFree(hash); }
};
using UniqueList = std::unique_ptr<SZLIST, ListDeleter>;
using UniqueHash = std::unique_ptr<SZHASH, HashDeleter>;

} // namespace vlibc

#endif
#endif
