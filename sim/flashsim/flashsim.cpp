// flashsim: a FUSE file system over one NOR flash image that presents each MTD partition as a
// file (mtd0..mtd5), answering reads, writes and the MTD ioctls as the appliance kernel's MTD
// character devices do, plus the vendor driver's two requests and test-chosen faults.
//
// Usage: flashsim --state DIR [--mount-ns NSPATH] [--debug] MOUNTDIR
//   DIR/config  geometry and partitions (written by sim/velmsim/flash.py):
//                 erase_size <bytes>
//                 flash_base <address>
//                 locked <0|1>
//                 erase_us <microseconds>      optional: time to erase one block (default 0)
//                 write_bps <bytes per second> optional: programming rate (default 0: no time)
//                 delay <0|1>                  optional: 1 = spend those times for real
//                 part <flash_base> <size> <name...>     (six lines, mtd0..mtd5 in order)
//   DIR/image   the whole flash, image offset 0 = flash address flash_base
//   DIR/faults  optional, reread whenever it changes (replace it atomically):
//                 erase <attempt> <name...>
//                 write <attempt> <offset> <name...>
//                 readback <attempt> <offset> <name...>
//                 powercut <after> <name...|*>
//                 kill <after> <name...|*>     a power cut that also kills (SIGKILL) the
//                                              process whose request meets the cut
//                 reset                        the partition windows and lock bits go back
//                                              to DIR/config (with the image rewritten by
//                                              the harness: a fresh flash)
//   DIR/ops.log written: one tab-separated line per operation
//                 seq op mtdN name offset length result
//   DIR/parts   written: the current partition windows, "mtdN<TAB>flash_base<TAB>size<TAB>name"
//   DIR/locks   written: one character per erase block of the flash, '1' locked, '0' unlocked
//   DIR/counters written: "name value" lines, since the daemon started: erases (MEMERASE
//                 requests done), erase_blocks, writes, write_bytes, reads, read_bytes, and
//                 busy_us, the time the erases and writes take at erase_us and write_bps
//   DIR/ready   written once the file system answers requests
// /dev/fuse is opened and the state files are opened before entering NSPATH (a mount
// namespace), so the daemon can serve an appliance whose /dev and /tmp are its own.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "velm_mtd.h"

namespace {

constexpr int kPartitions = 6;

struct Partition {
    std::string name;
    uint32_t flashBase = 0; // flash address of the window
    uint32_t size = 0;
    uint64_t erases = 0; // MEMERASE requests seen, failed ones included
};

enum class FaultKind { Erase, Write, Readback, Powercut };

struct Fault {
    FaultKind kind;
    std::string part; // "*" = any partition (power cut only)
    uint64_t attempt = 0;
    uint64_t offset = 0;
    uint64_t after = 0;
    uint64_t seen = 0; // operations counted towards a power cut
    bool kill = false; // the cut also kills the process that asked
};

struct State {
    int dirFd = -1;
    int imageFd = -1;
    int logFd = -1;
    uint32_t eraseSize = 0;
    uint32_t flashBase = 0;
    uint64_t flashSize = 0;
    Partition parts[kPartitions];
    std::vector<char> locked; // one per erase block of the flash
    uint64_t seq = 0;
    struct timespec started {};

    // The part's timing (erase_us, write_bps, delay) and what it has done so far.
    uint64_t eraseUs = 0;
    uint64_t writeBps = 0;
    bool delay = false;
    uint64_t erases = 0, eraseBlocks = 0, writes = 0, writeBytes = 0, reads = 0, readBytes = 0;
    uint64_t busyUs = 0;

    // Faults, with the erase counts at the time they were loaded:
    // an attempt number counts the erases of a partition since then.
    std::vector<Fault> faults;
    struct timespec faultsMtime {};
    ino_t faultsIno = 0;
    off_t faultsSize = -1;
    bool faultsPresent = false;
    uint64_t eraseBase[kPartitions] = {};
    bool powerCut = false;
};

State g;

bool ReadAllAt(int dirFd, const char* name, std::string& out)
{
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    out.clear();
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

// Replaces DIR/name atomically, so readers never see half a file.
void WriteStateFile(const char* name, const std::string& text)
{
    std::string tmp = std::string(name) + ".tmp";
    int fd = openat(g.dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (ok) renameat(g.dirFd, tmp.c_str(), g.dirFd, name);
}

void WriteParts()
{
    std::string text;
    char line[128];
    for (int i = 0; i < kPartitions; ++i) {
        snprintf(line, sizeof line, "mtd%d\t0x%08" PRIX32 "\t0x%08" PRIX32 "\t", i,
                 g.parts[i].flashBase, g.parts[i].size);
        text += line;
        text += g.parts[i].name;
        text += '\n';
    }
    WriteStateFile("parts", text);
}

void WriteLocks()
{
    std::string text;
    for (char c : g.locked)
        text += c ? '1' : '0';
    text += '\n';
    WriteStateFile("locks", text);
}

void WriteCounters()
{
    char text[512];
    snprintf(text, sizeof text,
             "erases %" PRIu64 "\nerase_blocks %" PRIu64 "\nwrites %" PRIu64
             "\nwrite_bytes %" PRIu64 "\nreads %" PRIu64 "\nread_bytes %" PRIu64
             "\nbusy_us %" PRIu64 "\n",
             g.erases, g.eraseBlocks, g.writes, g.writeBytes, g.reads, g.readBytes, g.busyUs);
    WriteStateFile("counters", text);
}

// Counts an erase of `blocks` blocks or a write of `bytes` bytes, with the time the part
// takes for it (spent for real with "delay 1").
void Spend(uint64_t blocks, uint64_t bytes)
{
    uint64_t us = blocks * g.eraseUs;
    if (g.writeBps) us += bytes * 1000000 / g.writeBps;
    g.busyUs += us;
    if (g.delay && us) {
        struct timespec t {
            static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000
        };
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    WriteCounters();
}

void LogOp(const char* op, int idx, uint64_t offset, uint64_t length, int err)
{
    char line[256];
    int n =
        snprintf(line, sizeof line, "%" PRIu64 "\t%s\tmtd%d\t%s\t%" PRIu64 "\t%" PRIu64 "\t%s\n",
                 ++g.seq, op, idx, idx >= 0 ? g.parts[idx].name.c_str() : "", offset, length,
                 err == 0 ? "ok" : strerrorname_np(err));
    if (n > 0 && write(g.logFd, line, static_cast<size_t>(n)) < 0) {
        // The log is for tests; a full disk must not break the flash.
    }
}

std::vector<std::string> SplitWords(std::string_view line, size_t count, std::string& rest)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (words.size() < count) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end == pos) break;
        words.emplace_back(line.substr(pos, end - pos));
        pos = end;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    rest = std::string(line.substr(pos));
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
        rest.pop_back();
    return words;
}

template <typename F> void ForEachLine(const std::string& text, F&& f)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        if (!line.empty() && line[0] != '#') f(line);
        pos = end + 1;
    }
}

uint64_t Num(const std::string& s)
{
    return strtoull(s.c_str(), nullptr, 0);
}

bool LoadConfig(const std::string& text);

// Rereads DIR/faults when it changed; a new fault set restarts the attempt and operation
// counts and lifts a power cut, so each test sees numbers relative to its own faults.
void RefreshFaults()
{
    struct stat st {};
    bool present = fstatat(g.dirFd, "faults", &st, 0) == 0;
    if (present == g.faultsPresent &&
        (!present || (st.st_ino == g.faultsIno && st.st_size == g.faultsSize &&
                      st.st_mtim.tv_sec == g.faultsMtime.tv_sec &&
                      st.st_mtim.tv_nsec == g.faultsMtime.tv_nsec)))
        return;
    g.faultsPresent = present;
    g.faultsIno = present ? st.st_ino : 0;
    g.faultsSize = present ? st.st_size : -1;
    g.faultsMtime = present ? st.st_mtim : timespec{};
    g.faults.clear();
    std::string text;
    bool reset = false;
    if (present && ReadAllAt(g.dirFd, "faults", text)) {
        ForEachLine(text, [&reset](std::string_view line) {
            std::string rest;
            std::vector<std::string> w = SplitWords(line, 1, rest);
            if (w.empty()) return;
            Fault f{};
            std::string name;
            if (w[0] == "erase") {
                std::vector<std::string> a = SplitWords(rest, 1, name);
                if (a.size() != 1) return;
                f.kind = FaultKind::Erase;
                f.attempt = Num(a[0]);
            } else if (w[0] == "write" || w[0] == "readback") {
                std::vector<std::string> a = SplitWords(rest, 2, name);
                if (a.size() != 2) return;
                f.kind = w[0] == "write" ? FaultKind::Write : FaultKind::Readback;
                f.attempt = Num(a[0]);
                f.offset = Num(a[1]);
            } else if (w[0] == "powercut" || w[0] == "kill") {
                std::vector<std::string> a = SplitWords(rest, 1, name);
                if (a.size() != 1) return;
                f.kind = FaultKind::Powercut;
                f.kill = w[0] == "kill";
                f.after = Num(a[0]);
                if (name.empty()) name = "*";
            } else if (w[0] == "reset") {
                reset = true;
                return;
            } else {
                return;
            }
            if (name.empty()) return;
            f.part = name;
            g.faults.push_back(f);
        });
    }
    std::string config;
    if (reset && ReadAllAt(g.dirFd, "config", config) && LoadConfig(config)) {
        WriteParts();
        WriteLocks();
    }
    for (int i = 0; i < kPartitions; ++i)
        g.eraseBase[i] = g.parts[i].erases;
    g.powerCut = false;
}

uint64_t Attempt(int idx)
{
    return g.parts[idx].erases - g.eraseBase[idx];
}

bool Matches(const Fault& f, int idx)
{
    return f.part == "*" || f.part == g.parts[idx].name;
}

// Counts one state-changing operation; answers false (power is off) once a cut is reached.
bool PowerOn(int idx)
{
    if (g.powerCut) return false;
    for (const Fault& f : g.faults) {
        if (f.kind == FaultKind::Powercut && Matches(f, idx) && f.seen >= f.after) {
            g.powerCut = true;
            if (f.kill) kill(fuse_get_context()->pid, SIGKILL);
            LogOp("powercut", idx, 0, 0, EIO);
            return false;
        }
    }
    for (Fault& f : g.faults)
        if (f.kind == FaultKind::Powercut && Matches(f, idx)) ++f.seen;
    return true;
}

int IndexOfPath(const char* path)
{
    if (strncmp(path, "/mtd", 4) != 0 || path[4] < '0' || path[4] > '5' || path[5] != '\0')
        return -1;
    return path[4] - '0';
}

uint64_t ImageOffset(int idx)
{
    return uint64_t{g.parts[idx].flashBase} - g.flashBase;
}

bool AnyLocked(uint64_t imageOffset, uint64_t length)
{
    if (length == 0) return false;
    for (uint64_t b = imageOffset / g.eraseSize; b <= (imageOffset + length - 1) / g.eraseSize; ++b)
        if (b >= g.locked.size() || g.locked[b]) return true;
    return false;
}

// A whole positioned read or write of the image (`call` is pread or pwrite): EINTR retried,
// short transfers continued; false on an error or a transfer that made no progress.
template <typename Byte, typename Call>
bool WholeTransfer(Call call, Byte* p, size_t len, uint64_t off)
{
    while (len > 0) {
        ssize_t n = call(g.imageFd, p, len, static_cast<off_t>(off));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
        off += static_cast<uint64_t>(n);
    }
    return true;
}

bool PReadAll(void* buf, size_t len, uint64_t off)
{
    return WholeTransfer(pread, static_cast<char*>(buf), len, off);
}

bool PWriteAll(const void* buf, size_t len, uint64_t off)
{
    return WholeTransfer(pwrite, static_cast<const char*>(buf), len, off);
}

// ---- file system operations ----

void* FsInit(struct fuse_conn_info*, struct fuse_config* cfg)
{
    // Every request reaches the daemon: partition sizes change under the kernel, contents
    // change by erase, and read-back faults must be seen by each read.
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->ac_attr_timeout_set = 1;
    cfg->ac_attr_timeout = 0;
    WriteStateFile("ready", "1\n");
    return nullptr;
}

int FsGetattr(const char* path, struct stat* st, struct fuse_file_info*)
{
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    int idx = IndexOfPath(path);
    if (idx < 0) return -ENOENT;
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_mtim = g.started;
    st->st_ctim = g.started;
    st->st_atim = g.started;
    st->st_size = g.parts[idx].size;
    st->st_blksize = g.eraseSize;
    st->st_blocks = (g.parts[idx].size + 511) / 512;
    return 0;
}

int FsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags)
{
    if (strcmp(path, "/") != 0) return -ENOTDIR;
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (int i = 0; i < kPartitions; ++i) {
        char name[8];
        snprintf(name, sizeof name, "mtd%d", i);
        fill(buf, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

int FsOpen(const char* path, struct fuse_file_info* fi)
{
    if (IndexOfPath(path) < 0) return -ENOENT;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fi->nonseekable = 0;
    return 0;
}

// A character device ignores truncation (dd opens its output with O_TRUNC).
int FsTruncate(const char* path, off_t, struct fuse_file_info*)
{
    return IndexOfPath(path) < 0 ? -ENOENT : 0;
}

int FsUtimens(const char* path, const struct timespec[2], struct fuse_file_info*)
{
    return IndexOfPath(path) < 0 ? -ENOENT : 0;
}

int FsFsync(const char*, int, struct fuse_file_info*)
{
    return 0;
}

int FsRead(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info*)
{
    int idx = IndexOfPath(path);
    if (idx < 0) return -ENOENT;
    RefreshFaults();
    if (g.powerCut) return -EIO;
    const Partition& p = g.parts[idx];
    if (off < 0) return -EINVAL;
    if (static_cast<uint64_t>(off) >= p.size) return 0;
    size_t len = static_cast<size_t>(std::min<uint64_t>(size, p.size - static_cast<uint64_t>(off)));
    if (!PReadAll(buf, len, ImageOffset(idx) + static_cast<uint64_t>(off))) return -EIO;
    ++g.reads;
    g.readBytes += len;
    WriteCounters();
    for (const Fault& f : g.faults) {
        if (f.kind != FaultKind::Readback || !Matches(f, idx) || f.attempt != Attempt(idx))
            continue;
        if (f.offset >= static_cast<uint64_t>(off) && f.offset < static_cast<uint64_t>(off) + len) {
            buf[f.offset - static_cast<uint64_t>(off)] ^= 0x01;
            LogOp("readback-fault", idx, f.offset, 1, 0);
        }
    }
    return static_cast<int>(len);
}

// NOR programming: a write can only clear bits (new = old & data).
int FsWrite(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info*)
{
    int idx = IndexOfPath(path);
    if (idx < 0) return -ENOENT;
    RefreshFaults();
    const Partition& p = g.parts[idx];
    uint64_t uoff = static_cast<uint64_t>(off);
    int err = 0;
    size_t len = 0;
    if (off < 0) {
        err = EINVAL;
    } else if (uoff >= p.size) {
        err = ENOSPC;
    } else {
        len = static_cast<size_t>(std::min<uint64_t>(size, p.size - uoff));
        if (!PowerOn(idx)) {
            err = EIO;
        } else {
            for (const Fault& f : g.faults)
                if (f.kind == FaultKind::Write && Matches(f, idx) && f.attempt == Attempt(idx) &&
                    uoff + len > f.offset)
                    err = EIO;
            if (!err && AnyLocked(ImageOffset(idx) + uoff, len)) err = EIO;
        }
    }
    if (!err) {
        std::vector<char> old(len);
        if (!PReadAll(old.data(), len, ImageOffset(idx) + uoff)) {
            err = EIO;
        } else {
            for (size_t i = 0; i < len; ++i)
                old[i] = static_cast<char>(old[i] & buf[i]);
            if (!PWriteAll(old.data(), len, ImageOffset(idx) + uoff)) err = EIO;
        }
    }
    LogOp("write", idx, uoff, err ? size : len, err);
    if (!err) {
        ++g.writes;
        g.writeBytes += len;
        Spend(0, len);
    }
    return err ? -err : static_cast<int>(len);
}

int CheckRegion(int idx, const erase_info_user& r)
{
    const Partition& p = g.parts[idx];
    if (r.length == 0 || r.start % g.eraseSize != 0 || r.length % g.eraseSize != 0 ||
        uint64_t{r.start} + r.length > p.size)
        return EINVAL;
    return 0;
}

int DoErase(int idx, const erase_info_user& r)
{
    Partition& p = g.parts[idx];
    ++p.erases;
    if (int err = CheckRegion(idx, r)) return err;
    if (!PowerOn(idx)) return EIO;
    for (const Fault& f : g.faults)
        if (f.kind == FaultKind::Erase && Matches(f, idx) && f.attempt == Attempt(idx)) return EIO;
    // Block by block, as the chip driver does: a locked block stops the erase part-way.
    std::vector<char> ff(g.eraseSize, static_cast<char>(0xFF));
    for (uint64_t o = r.start; o < uint64_t{r.start} + r.length; o += g.eraseSize) {
        uint64_t io = ImageOffset(idx) + o;
        if (AnyLocked(io, g.eraseSize)) return EIO;
        if (!PWriteAll(ff.data(), ff.size(), io)) return EIO;
    }
    ++g.erases;
    g.eraseBlocks += r.length / g.eraseSize;
    Spend(r.length / g.eraseSize, 0);
    return 0;
}

int DoLock(int idx, const erase_info_user& r, bool lock)
{
    if (int err = CheckRegion(idx, r)) return err;
    if (!PowerOn(idx)) return EIO;
    uint64_t first = (ImageOffset(idx) + r.start) / g.eraseSize;
    for (uint64_t b = first; b < first + r.length / g.eraseSize && b < g.locked.size(); ++b)
        g.locked[b] = lock ? 1 : 0;
    WriteLocks();
    return 0;
}

int DoExtent(int idx, const MTD_EXTENT& e)
{
    if (e.size == 0 || e.start < g.flashBase || (e.start - g.flashBase) % g.eraseSize != 0 ||
        e.size % g.eraseSize != 0 || uint64_t{e.start} - g.flashBase + e.size > g.flashSize)
        return EINVAL;
    if (!PowerOn(idx)) return EIO;
    g.parts[idx].flashBase = e.start;
    g.parts[idx].size = e.size;
    WriteParts();
    return 0;
}

void PutU32(unsigned char* p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

// Rewrites the directory record of that name in place, as the driver does after reading the
// directory, erasing its block and programming it back.
int DoFisEntry(int idx, const FIS_ENTRY_UPDATE& u)
{
    if (g.parts[idx].name != "FIS Directory") return ENOTTY;
    char name[VELM_FIS_NAME_SIZE + 1] = {};
    memcpy(name, u.name, VELM_FIS_NAME_SIZE);
    if (name[0] == '\0') return EINVAL;
    if (!PowerOn(idx)) return EIO;
    const Partition& p = g.parts[idx];
    for (uint64_t off = 0; off + VELM_FIS_ENTRY_SIZE <= p.size; off += VELM_FIS_ENTRY_SIZE) {
        unsigned char rec[VELM_FIS_ENTRY_SIZE];
        if (!PReadAll(rec, sizeof rec, ImageOffset(idx) + off)) return EIO;
        if (rec[0] == 0xFF) break;
        if (strncmp(reinterpret_cast<char*>(rec), name, VELM_FIS_NAME_SIZE) != 0) continue;
        PutU32(rec + offsetof(FIS_ENTRY, flash_base), u.flash_base);
        PutU32(rec + offsetof(FIS_ENTRY, size), u.size);
        PutU32(rec + offsetof(FIS_ENTRY, data_length), u.data_length);
        return PWriteAll(rec, sizeof rec, ImageOffset(idx) + off) ? 0 : EIO;
    }
    return ENOENT;
}

int FsIoctl(const char* path, unsigned int cmd, void*, struct fuse_file_info*, unsigned int flags,
            void* data)
{
    int idx = IndexOfPath(path);
    if (idx < 0) return -ENOTTY;
    if (flags & FUSE_IOCTL_COMPAT) return -ENOSYS;
    RefreshFaults();
    int err = 0;
    switch (cmd) {
    case MEMGETINFO: {
        if (g.powerCut) {
            err = EIO;
        } else {
            mtd_info_user info{};
            info.type = MTD_NORFLASH;
            info.flags = MTD_CAP_NORFLASH;
            info.size = g.parts[idx].size;
            info.erasesize = g.eraseSize;
            info.writesize = 1;
            info.oobsize = 0;
            memcpy(data, &info, sizeof info);
        }
        LogOp("getinfo", idx, 0, g.parts[idx].size, err);
        break;
    }
    case MEMERASE:
    case MEMLOCK:
    case MEMUNLOCK: {
        erase_info_user r;
        memcpy(&r, data, sizeof r);
        const char* op = cmd == MEMERASE ? "erase" : cmd == MEMLOCK ? "lock" : "unlock";
        err = cmd == MEMERASE ? DoErase(idx, r) : DoLock(idx, r, cmd == MEMLOCK);
        LogOp(op, idx, r.start, r.length, err);
        break;
    }
    case VELM_MTD_IOC_EXTENT: {
        MTD_EXTENT e;
        memcpy(&e, data, sizeof e);
        err = DoExtent(idx, e);
        LogOp("extent", idx, e.start, e.size, err);
        break;
    }
    case VELM_MTD_IOC_FIS_ENTRY: {
        FIS_ENTRY_UPDATE u;
        memcpy(&u, data, sizeof u);
        err = DoFisEntry(idx, u);
        LogOp("fisentry", idx, u.flash_base, u.size, err);
        break;
    }
    default:
        err = ENOTTY;
        LogOp("ioctl", idx, cmd, 0, err);
        break;
    }
    return -err;
}

// ---- start-up ----

bool LoadConfig(const std::string& text)
{
    int nparts = 0;
    int locked = 1;
    bool ok = true;
    ForEachLine(text, [&](std::string_view line) {
        std::string rest;
        std::vector<std::string> w = SplitWords(line, 1, rest);
        if (w.empty()) return;
        if (w[0] == "erase_size") {
            g.eraseSize = static_cast<uint32_t>(Num(rest));
        } else if (w[0] == "flash_base") {
            g.flashBase = static_cast<uint32_t>(Num(rest));
        } else if (w[0] == "locked") {
            locked = Num(rest) != 0;
        } else if (w[0] == "erase_us") {
            g.eraseUs = Num(rest);
        } else if (w[0] == "write_bps") {
            g.writeBps = Num(rest);
        } else if (w[0] == "delay") {
            g.delay = Num(rest) != 0;
        } else if (w[0] == "part") {
            std::string name;
            std::vector<std::string> a = SplitWords(rest, 2, name);
            if (a.size() != 2 || name.empty() || nparts >= kPartitions) {
                ok = false;
                return;
            }
            g.parts[nparts].flashBase = static_cast<uint32_t>(Num(a[0]));
            g.parts[nparts].size = static_cast<uint32_t>(Num(a[1]));
            g.parts[nparts].name = name;
            ++nparts;
        }
    });
    if (!ok || nparts != kPartitions || g.eraseSize == 0) return false;
    for (const Partition& p : g.parts)
        if (p.flashBase < g.flashBase || uint64_t{p.flashBase} - g.flashBase + p.size > g.flashSize)
            return false;
    g.locked.assign((g.flashSize + g.eraseSize - 1) / g.eraseSize, static_cast<char>(locked));
    return true;
}

int Fail(const char* what)
{
    fprintf(stderr, "flashsim: %s: %s\n", what, strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* stateDir = nullptr;
    const char* mountNs = nullptr;
    const char* mountDir = nullptr;
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--state" && i + 1 < argc) {
            stateDir = argv[++i];
        } else if (a == "--mount-ns" && i + 1 < argc) {
            mountNs = argv[++i];
        } else if (a == "--debug") {
            debug = true;
        } else if (!a.empty() && a[0] != '-' && !mountDir) {
            mountDir = argv[i];
        } else {
            fprintf(stderr, "usage: flashsim --state DIR [--mount-ns NSPATH] [--debug] MOUNTDIR\n");
            return 2;
        }
    }
    if (!stateDir || !mountDir) {
        fprintf(stderr, "usage: flashsim --state DIR [--mount-ns NSPATH] [--debug] MOUNTDIR\n");
        return 2;
    }

    clock_gettime(CLOCK_REALTIME, &g.started);
    g.dirFd = open(stateDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g.dirFd < 0) return Fail(stateDir);
    g.imageFd = openat(g.dirFd, "image", O_RDWR | O_CLOEXEC);
    if (g.imageFd < 0) return Fail("image");
    struct stat st {};
    if (fstat(g.imageFd, &st) != 0) return Fail("image");
    g.flashSize = static_cast<uint64_t>(st.st_size);
    std::string config;
    if (!ReadAllAt(g.dirFd, "config", config)) return Fail("config");
    if (!LoadConfig(config)) {
        fprintf(stderr, "flashsim: bad config (six partitions within the image, erase_size)\n");
        return 1;
    }
    g.logFd = openat(g.dirFd, "ops.log", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (g.logFd < 0) return Fail("ops.log");
    unlinkat(g.dirFd, "ready", 0);
    WriteParts();
    WriteLocks();
    WriteCounters();
    RefreshFaults();

    int fuseFd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuseFd < 0) return Fail("/dev/fuse");
    if (mountNs) {
        int nsFd = open(mountNs, O_RDONLY | O_CLOEXEC);
        if (nsFd < 0) return Fail(mountNs);
        if (setns(nsFd, CLONE_NEWNS) != 0) return Fail("setns");
        close(nsFd);
    }
    char opts[256];
    snprintf(opts, sizeof opts,
             "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other,default_permissions", fuseFd);
    if (mount("flashsim", mountDir, "fuse.flashsim", MS_NOSUID | MS_NODEV, opts) != 0)
        return Fail(mountDir);

    struct fuse_operations ops {};
    ops.init = FsInit;
    ops.getattr = FsGetattr;
    ops.readdir = FsReaddir;
    ops.open = FsOpen;
    ops.truncate = FsTruncate;
    ops.utimens = FsUtimens;
    ops.fsync = FsFsync;
    ops.read = FsRead;
    ops.write = FsWrite;
    ops.ioctl = FsIoctl;

    std::vector<char*> fargs{argv[0]};
    char dflag[] = "-d";
    if (debug) fargs.push_back(dflag);
    struct fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fargs.size()), fargs.data());
    struct fuse* fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!fuse) {
        fuse_opt_free_args(&args);
        umount2(mountDir, MNT_DETACH);
        return 1;
    }
    // libfuse takes an already mounted /dev/fuse descriptor as "/dev/fd/N".
    std::string fdPath = "/dev/fd/" + std::to_string(fuseFd);
    int rc = 1;
    if (fuse_mount(fuse, fdPath.c_str()) == 0) {
        struct fuse_session* se = fuse_get_session(fuse);
        if (fuse_set_signal_handlers(se) == 0) {
            // A positive result is the signal that ended the loop: a normal stop.
            rc = fuse_loop(fuse) >= 0 ? 0 : 1;
            fuse_remove_signal_handlers(se);
        }
        fuse_unmount(fuse);
    }
    fuse_destroy(fuse);
    fuse_opt_free_args(&args); // fuse_new may have added to the argument list
    umount2(mountDir, MNT_DETACH);
    unlinkat(g.dirFd, "ready", 0);
    return rc;
}
