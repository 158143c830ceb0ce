// record_db.h: the record database beneath the list, user and share databases: hash
// files of the Berkeley DB 1.85 interface, with its failures mapped to the error codes
// (EINTR 0xA700; a file of bad format 0xB100, and the file is removed; read 0xB200,
// store 0xB300, delete 0xB400, cursor 0xB500).
#pragma once

#include <fcntl.h>
#include <string>
#include <string_view>

struct __db;

namespace velm::base {

class RecordDb {
  public:
    RecordDb() = default;
    RecordDb(const RecordDb&) = delete;
    RecordDb& operator=(const RecordDb&) = delete;
    ~RecordDb() { close(); }

    // Opens (with O_CREAT in `flags`, creates) a hash database file.
    bool open(const char* path, int flags = O_RDWR | O_CREAT, int mode = 0644);
    // Flushes and closes; false (0xB300) when the flush failed. Closing a closed one is a
    // no-op.
    bool close();
    bool isOpen() const { return db_ != nullptr; }

    // 1 with the record in *value, 0 when the key is absent (0x2000), -1 on failure.
    int get(std::string_view key, std::string* value) const;
    // Stores (or replaces) a record.
    bool put(std::string_view key, const void* data, size_t size);
    // 1 deleted, 0 absent (0x2000), -1 on failure.
    int remove(std::string_view key);
    // Walks the records: first=true starts over. 1 with a record, 0 at the end, -1 failure.
    int next(bool first, std::string* key, std::string* value) const;

  private:
    struct __db* db_ = nullptr;
};

} // namespace velm::base
