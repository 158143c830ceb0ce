// update_folder_bkp_meta.cpp: UpdateFolderBkpMeta and MarkFolderBkp. A folder-based backup
// destination D inside a shared folder P holds "velmbkpinfo.db" and the archive database
// "@app/_Velm_NetShareArchive.db", whose table share_archive_tb lists in its first column
// the absolute paths of the backed-up folders ("/volume1/docs/2013"). Each backed-up folder
// below a share's top ("docs/2013", not "docs") gets the empty marker P/D/docs/2013/.MetaUpdate
// (mode 0777), which makes the backup application refresh that folder's metadata.
// Shared folders are writable by their users, so nothing here follows a link: the path to
// the marker is walked one directory at a time without following links (refusing "", "."
// and ".."), the marker is created exclusively and its mode set through its descriptor (a
// file that was there before is never opened nor given a mode, see PlaceMarker), and the
// database is opened read-only without following a link.
//
// SQLite is loaded on the first database, not linked: this one step uses it, and every
// start of the program (four per start-up of the appliance) would load and relocate it.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/shared_library.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "steps_tasks.h"
#include "velmsdk.h"
#include "vlibc.h"

namespace {

using namespace velm::base;

constexpr const char* kInfoDb = "velmbkpinfo.db";
constexpr const char* kArchiveDb = "_Velm_NetShareArchive.db";

// Opens directory `name` below `dir` without following a link, or -1.
int OpenDirAt(int dir, std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        errno = EINVAL;
        return -1;
    }
    std::string component(name);
    return openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsRegularAt(int dir, const char* name)
{
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Creates the marker in `dir` (exclusively, so nothing is opened that was there before) and
// gives it its mode through the new descriptor. An existing marker is kept as it is (it is
// neither opened nor given a mode) only when it is a regular file with one link; any other
// entry of that name (a hard link to some other file, a symbolic link, a pipe, a device) is
// unlinked through the directory and the marker is created in its place, so that no file
// elsewhere is made world-writable through it. A directory in the marker's place stays and
// fails. Failures are logged with `path`.
bool PlaceMarker(int dir, const std::string& path)
{
    constexpr const char* kMarker = ".MetaUpdate";
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Made with its mode at once (the umask held off for the call): a cut never leaves
        // a marker of another mode, which a run again would keep as it is.
        const mode_t mask = umask(0);
        UniqueFd file(
            openat(dir, kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777));
        umask(mask);
        if (file) {
            if (fchmod(file.get(), 0777) == 0) return true;
            int err = errno;
            VLOG(LOG_ERR, "Fail to invoke chmod() (%s) (%d)(%s)", path.c_str(), err, strerror(err));
            unlinkat(dir, kMarker, 0);
            return false;
        }
        struct stat st;
        if (errno == EEXIST && fstatat(dir, kMarker, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // gone meanwhile: create it
        } else if (errno == EEXIST) {
            if (S_ISREG(st.st_mode) && st.st_nlink == 1) return true;
            if (unlinkat(dir, kMarker, 0) == 0 || errno == ENOENT) continue;
        }
        break;
    }
    int err = errno;
    VLOG(LOG_ERR, "Fail to invoke VLIBCFileTouch() (%s) (%d)(%s)", path.c_str(), err,
         strerror(err));
    return false;
}

// Whether D (below the open share directory) is a folder-based backup destination.
bool IsBackupDestination(int share, const char* folder)
{
    UniqueFd dest(OpenDirAt(share, folder));
    if (!dest || !IsRegularAt(dest.get(), kInfoDb)) return false;
    UniqueFd app(OpenDirAt(dest.get(), "@app"));
    return app && IsRegularAt(app.get(), kArchiveDb);
}

// The SQLite calls of this step, resolved in the shared library on first use.
struct SqliteApi {
    decltype(&sqlite3_open_v2) open;
    decltype(&sqlite3_prepare_v2) prepare;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_column_text) columnText;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_close) close;
};

// Null when the library cannot be loaded (the database then counts as one that does not open).
const SqliteApi* Sqlite()
{
    static const SqliteApi* api = []() -> const SqliteApi* {
        void* library = OpenSharedLibrary("libsqlite3.so.0");
        if (!library) return nullptr;
        static SqliteApi loaded;
        bool ok = Resolve(library, "sqlite3_open_v2", &loaded.open) &&
                  Resolve(library, "sqlite3_prepare_v2", &loaded.prepare) &&
                  Resolve(library, "sqlite3_step", &loaded.step) &&
                  Resolve(library, "sqlite3_column_text", &loaded.columnText) &&
                  Resolve(library, "sqlite3_errmsg", &loaded.errmsg) &&
                  Resolve(library, "sqlite3_finalize", &loaded.finalize) &&
                  Resolve(library, "sqlite3_close", &loaded.close);
        return ok ? &loaded : nullptr;
    }();
    return api;
}

void MarkArchivedFolders(const std::string& sharePath, const char* folder)
{
    std::string db = sharePath + "/" + folder + "/@app/" + kArchiveDb;
    const SqliteApi* sql = Sqlite();
    sqlite3* handle = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool ok = false;
    if (!sql || sql->open(db.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                          nullptr) != SQLITE_OK) {
        VLOG(LOG_ERR, "Fail to open backup database (%s)", db.c_str());
    } else if (sql->prepare(handle, "select * from share_archive_tb;", -1, &stmt, nullptr) !=
               SQLITE_OK) {
        VLOG(LOG_ERR, "Fail to query archive database");
    } else {
        ok = true;
        int rc;
        while ((rc = sql->step(stmt)) == SQLITE_ROW) {
            const unsigned char* path = sql->columnText(stmt, 0);
            if (MarkFolderBkp(sharePath.c_str(), folder, reinterpret_cast<const char*>(path)) < 0)
                VLOG(LOG_ERR, "Fail to mark folder base backup");
        }
        if (rc != SQLITE_DONE) VLOG(LOG_ERR, "sqlite3_step: [%d] %s\n", rc, sql->errmsg(handle));
    }
    if (sql) {
        sql->finalize(stmt);
        sql->close(handle);
    }
    if (!ok) VLOG(LOG_ERR, "Fail to check folder base backup");
}

int CheckFolderBkp()
{
    vlibc::UniqueList shares(VLIBCSzListAlloc(1024));
    if (!shares) {
        VLOG(LOG_ERR, "Out of memory");
        return -1;
    }
    int count = VELMShareEnum(HandleRef(shares));
    if (count < 0) {
        VLOG(LOG_ERR, "Fail to enum share folder");
        return -1;
    }
    for (int i = 0; i < shares->count; ++i) {
        const char* name = VLIBCSzListGet(shares.get(), i);
        char path[VELM_SHARE_PATH_MAX] = "";
        if (VELMSharePathGet(name, path, sizeof path) <= 0) {
            VLOG(LOG_ERR, "Fail to get share path (%s)", name);
            continue;
        }
        UniqueFd shareFd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR* dir = shareFd ? fdopendir(shareFd.get()) : nullptr;
        if (!dir) {
            VLOG(LOG_ERR, "Fail to open folder (%s) (%m)", path);
            continue;
        }
        shareFd.release(); // closedir closes it
        while (struct dirent* entry = readdir(dir)) {
            // A link is never followed; DT_UNKNOWN is settled by the O_DIRECTORY open.
            if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) ||
                strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            if (IsBackupDestination(dirfd(dir), entry->d_name))
                MarkArchivedFolders(path, entry->d_name);
        }
        closedir(dir);
    }
    return 0;
}

} // namespace

int MarkFolderBkp(const char* sharePath, const char* folder, const char* archivedPath)
{
    if (!sharePath || !folder || !archivedPath) {
        VLOG(LOG_ERR, "Invalid parameter");
        return -1;
    }
    char volume[256] = "";
    if (VELMShareVolumePathGet(archivedPath, volume, sizeof volume) <= 0) {
        VLOG(LOG_ERR, "Fail to invoke VELMShareNamePathGet()");
        return -1;
    }
    std::string_view rest(archivedPath + strlen(volume));
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // A whole shared folder: its metadata is the share's own, nothing to mark.
    if (rest.find('/') == std::string_view::npos) return 0;

    std::string marker =
        std::string(sharePath) + "/" + folder + "/" + std::string(rest) + "/.MetaUpdate";
    UniqueFd dir(::open(sharePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool walked = static_cast<bool>(dir);
    if (walked) {
        dir.reset(OpenDirAt(dir.get(), folder));
        walked = static_cast<bool>(dir);
    }
    while (walked && !rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        UniqueFd next(OpenDirAt(dir.get(), component));
        walked = static_cast<bool>(next);
        dir = std::move(next);
    }
    if (!walked) {
        int err = errno;
        VLOG(LOG_ERR, "Fail to invoke VLIBCFileTouch() (%s) (%d)(%s)", marker.c_str(), err,
             strerror(err));
        return -1;
    }
    return PlaceMarker(dir.get(), marker) ? 0 : -1;
}

int UpdateFolderBkpMeta(const StepEnv&)
{
    if (CheckFolderBkp() < 0) {
        VLOG(LOG_ERR, "Fail to update folder base metadata");
        return -1;
    }
    return 0;
}
