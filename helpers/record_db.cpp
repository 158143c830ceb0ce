// record_db.cpp: thin wrapper over dbopen hash files; one place maps their failures to
// error codes.
//
// Berkeley DB is loaded on the first database opened, not linked (see shared_library.h):
// linked, its code and relocation tables made up half of every program start, while only the
// list and share-record databases use it. Its 1.85 interface has a single entry point; every
// other call goes through the functions of the handle it returns.
#include "helpers/record_db.h"
#include "helpers/change_guard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <db_185.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/shared_library.h"

namespace velm::base {

namespace {

DBT Dbt(std::string_view bytes)
{
    DBT d;
    d.data = const_cast<char*>(bytes.data());
    d.size = bytes.size();
    return d;
}

using DbOpenFn = decltype(&dbopen);

// dbopen of the shared library; null when the library cannot be loaded.
DbOpenFn DbOpen()
{
    static const DbOpenFn open = []() -> DbOpenFn {
        void* library = OpenSharedLibrary("libdb-5.3.so");
        DbOpenFn fn = nullptr;
        return library && Resolve(library, SHARED_LIBRARY_SYMBOL(dbopen), &fn) ? fn : nullptr;
    }();
    return open;
}

// EINTR has its own code; anything else gives the operation's code.
int DbCode(int generic)
{
    return errno == EINTR ? VLIBC_ERR_INTERRUPTED : generic;
}

} // namespace

bool RecordDb::open(const char* path, int flags, int mode)
{
    close();
    const DbOpenFn open = DbOpen();
    if (!open) {
        // Without the library no database opens; nothing on disk is judged by that.
        errno = ELIBACC;
        VERR_ERRNO(VLIBC_ERR_OPEN_FAILED);
        return false;
    }
    // A database opened to write is changed in place: the change guard keeps it first.
    if ((flags & O_ACCMODE) != O_RDONLY && !BeforeChange(path)) return false;
    errno = 0;
    db_ = open(path, flags, mode, DB_HASH, nullptr);
    if (db_) return true;
    const int err = errno;
#ifdef EFTYPE
    const bool badFormat = err == EINVAL || err == EFTYPE;
#else
    const bool badFormat = err == EINVAL;
#endif
    if (badFormat) {
        // A file that is not a database of ours cannot be repaired; it is removed so that
        // the next store starts a fresh one.
        unlink(path);
        VERR(VLIBC_ERR_DB_BAD_FILE);
        return false;
    }
    errno = err;
    VERR_ERRNO(VLIBC_ERR_OPEN_FAILED);
    return false;
}

bool RecordDb::close()
{
    if (!db_) return true;
    const int rc = db_->close(db_);
    db_ = nullptr;
    if (rc != 0) return VERR(DbCode(VLIBC_ERR_DB_STORE)), false;
    return true;
}

int RecordDb::get(std::string_view key, std::string* value) const
{
    if (!db_) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    DBT k = Dbt(key);
    DBT v{};
    const int rc = db_->get(db_, &k, &v, 0);
    if (rc < 0) return VERR(DbCode(VLIBC_ERR_DB_READ)), -1;
    if (rc > 0) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    value->assign(static_cast<const char*>(v.data), v.size);
    return 1;
}

bool RecordDb::put(std::string_view key, const void* data, size_t size)
{
    if (!db_) return VERR(VLIBC_ERR_INVALID_ARGUMENT), false;
    DBT k = Dbt(key);
    DBT v = Dbt(std::string_view(static_cast<const char*>(data), size));
    if (db_->put(db_, &k, &v, 0) != 0) return VERR(DbCode(VLIBC_ERR_DB_STORE)), false;
    return true;
}

int RecordDb::remove(std::string_view key)
{
    if (!db_) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    DBT k = Dbt(key);
    const int rc = db_->del(db_, &k, 0);
    if (rc < 0) return VERR(DbCode(VLIBC_ERR_DB_DELETE)), -1;
    if (rc > 0) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    return 1;
}

int RecordDb::next(bool first, std::string* key, std::string* value) const
{
    if (!db_) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    DBT k{}, v{};
    const int rc = db_->seq(db_, &k, &v, first ? R_FIRST : R_NEXT);
    if (rc < 0) return VERR(DbCode(VLIBC_ERR_DB_CURSOR)), -1;
    if (rc > 0) return 0;
    key->assign(static_cast<const char*>(k.data), k.size);
    value->assign(static_cast<const char*>(v.data), v.size);
    return 1;
}

} // namespace velm::base
