// share_record.cpp: the share database's record of one share (see share_record.h).
#include "share_record.h"

#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "helpers/caseless.h"
#include "helpers/errors.h"
#include "helpers/record_db.h"
#include "vlibc_list.h"
#include "vlibc_owners.h"

using namespace velm::base;

namespace velmsdk {

// Rejects a null or empty name, one of VELM_SHARE_NAME_MAX bytes or more, and any control byte,
// DEL, '/', '\\' or '='; bytes from 0x80 up pass, so UTF-8 names are accepted.
bool ShareNameValid(const char* name)
{
    if (!name || !*name || strlen(name) >= VELM_SHARE_NAME_MAX) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\' || *p == '=') return false;
    return true;
}

// Returns 1 with `list` filled, 0 when the database file or the key is absent, and -1 on any other
// failure.
int ShareRecordRead(const char* name, vlibc::UniqueList* list)
{
    struct stat st;
    if (stat(VELM_SHARE_DB, &st) != 0) {
        if (errno == ENOENT) return VERR(VLIBC_ERR_NOT_FOUND), 0; // an appliance without shares
        return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1;
    }
    std::string upper;
    // Records are keyed by the upper-cased name, so a lookup of "docs" finds the share named
    // "Docs".
    if (!CaselessUpperUtf8(name, &upper)) return -1;
    RecordDb db;
    if (!db.open(VELM_SHARE_DB, O_RDONLY)) return -1;
    std::string record;
    const int found = db.get(upper, &record);
    if (found <= 0) return found;
    // VLIBCListDBUnpack takes an int length, so a larger record cannot be passed to it.
    if (record.size() > 0x7fffffff) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    list->reset(VLIBCListDBUnpack(record.data(), static_cast<int>(record.size())));
    return *list ? 1 : -1;
}

int ShareRecordStore(const char* name, PSZLIST list)
{
    return VLIBCListDBSet(VELM_SHARE_DB, name, list);
}

namespace {
// Position of item `key` ("key=..."), or -1.
int ItemIndex(PSZLIST list, const char* key)
{
    const size_t keyLength = strlen(key);
    for (int i = 0; list && i < list->count; ++i) {
        std::string_view item = list->items[i];
        // The '=' must follow the key directly: key "path" matches "path=/x" but neither "pathx=1"
        // nor a bare "path".
        if (item.size() > keyLength && item.compare(0, keyLength, key) == 0 &&
            item[keyLength] == '=')
            return i;
    }
    return -1;
}
} // namespace

const char* ShareItemValue(PSZLIST list, const char* key)
{
    const int i = ItemIndex(list, key);
    // The value begins just past "key=", e.g. offset 5 in "path=/x".
    return i < 0 ? nullptr : list->items[i] + strlen(key) + 1;
}

bool ShareItemSet(vlibc::UniqueList& list, const char* key, const char* value)
{
    const std::string item = std::string(key) + "=" + value;
    const int i = ItemIndex(list.get(), key);
    // An existing item is overwritten in place, so a key never appears twice.
    if (i >= 0) return VLIBCSzListSet(HandleRef(list), i, item.c_str()) >= 0;
    return VLIBCSzListPush(HandleRef(list), item.c_str()) >= 0;
}

bool ShareFromRecord(PSZLIST list, PVELMSHARE share)
{
    struct Field {
        const char* key;
        char* buffer;
        size_t size;
    } fields[] = {{"name", share->name, sizeof share->name},
                  {"path", share->path, sizeof share->path},
                  {"comment", share->comment, sizeof share->comment}};
    for (const Field& f : fields) {
        const char* value = ShareItemValue(list, f.key);
        if (!value) value = "";
        // An item that is missing gives an empty field; a value too long for its field fails,
        // leaving the fields before it already copied.
        if (strlen(value) >= f.size) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), false;
        strcpy(f.buffer, value);
    }
    const char* bin = ShareItemValue(list, "recyclebin");
    // Only the exact value "yes" turns the recycle bin on.
    share->recycleBin = bin && strcmp(bin, "yes") == 0;
    return true;
}

} // namespace velmsdk
