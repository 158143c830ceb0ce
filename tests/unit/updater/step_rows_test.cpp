// Every row of the two step tables on the old-configuration fixture (the areas of
// tests/system/oldconfig/, written into a private root by old_config_root.py):
//   - run alone, it changes nothing outside its declared write set;
//   - cut right before each of its changes and run again, it ends as it ends uncut, with no
//     journal and no file of ours left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "configupdate/step_journal.h"
#include "configupdate/step_record.h"
#include "cut_before.h"
#include "helpers/change_guard.h"
#include "helpers/record_db.h"
#include "private_root.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The build directory (this program is <build>/tests/...) and the source directory it was
// configured from.
std::string BuildDir()
{
    return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

std::string SourceDir()
{
    std::ifstream cache(BuildDir() + "/CMakeCache.txt");
    std::string line;
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (std::getline(cache, line))
        if (line.starts_with(key)) return line.substr(key.size());
    return "";
}

bool LoadOldConfiguration()
{
    int status = -1;
    testsupport::Shell("/usr/bin/python3 " + SourceDir() +
                           "/tests/unit/updater/old_config_root.py " + SourceDir() + " " +
                           BuildDir() + " 2>&1",
                       &status);
    return status == 0;
}

// What the rows may touch, walked whole: everything but the journals and lock files.
const char* const kWatched[] = {"/etc",
                                "/etc.defaults",
                                "/usr/velm",
                                "/usr/local/etc",
                                "/usr/local/lib/ipsec",
                                "/usr/local/libexec/ipsec",
                                "/usr/local/sbin/ipsec",
                                "/usr/sbin/ipsec",
                                "/var/log",
                                "/var/lib/dpkg/status",
                                "/var/packages",
                                "/var/services",
                                "/tmp/scheduled_tasks",
                                "/volume1",
                                "/volumeUSB1"};

bool Skipped(const std::string& path)
{
    return path.starts_with(kStepJournalBase) || path == "/etc/mtab" ||
           path.starts_with("/tmp/lock");
}

// {path: "type mode uid gid content-or-target"} of every entry under the watched paths.
using Snapshot = std::map<std::string, std::string>;

void Record(const fs::path& path, Snapshot& out)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || Skipped(path.string())) return;
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                        std::to_string(st.st_gid) + " ";
    if (S_ISREG(st.st_mode) && path.extension() == ".db" && path.parent_path() == "/usr/velm/etc") {
        // A record database (the appliance's own, beside its settings; a volume's .db files
        // are SQLite) holds the same records in bytes that differ from one file to the next
        // (its hash seed): its records, sorted, are its state.
        velm::base::RecordDb db;
        std::map<std::string, std::string> records;
        std::string key, value;
        if (db.open(path.c_str(), O_RDONLY))
            for (bool first = true; db.next(first, &key, &value) == 1; first = false)
                records[key] = value;
        for (const auto& [k, v] : records)
            state += k + "=" + v + "\n";
    } else if (S_ISREG(st.st_mode)) {
        state += testsupport::ReadFile(path.string());
    }
    if (S_ISLNK(st.st_mode)) state += fs::read_symlink(path).string();
    out[path.string()] = state;
    if (!S_ISDIR(st.st_mode)) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path, ec))
        Record(entry.path(), out);
}

Snapshot Take()
{
    Snapshot out;
    for (const char* top : kWatched)
        Record(top, out);
    return out;
}

std::vector<std::string> Changed(const Snapshot& before, const Snapshot& after)
{
    std::vector<std::string> out;
    for (const auto& [path, state] : before) {
        auto it = after.find(path);
        if (it == after.end() || it->second != state) out.push_back(path);
    }
    for (const auto& [path, state] : after)
        if (!before.count(path)) out.push_back(path);
    return out;
}

const ConfigUpdateStep* Row(const std::string& name, int32_t* tableIndex = nullptr)
{
    int32_t index = 0;
    for (const ConfigUpdateStep* table : {kVersionedStepTable, kSystemStepTable}) {
        for (; table->step; ++table)
            if (name == table->name) {
                if (tableIndex) *tableIndex = index;
                return table;
            }
        ++index;
    }
    return nullptr;
}

std::vector<std::string> RowNames()
{
    std::vector<std::string> out;
    for (const ConfigUpdateStep* table : {kVersionedStepTable, kSystemStepTable})
        for (; table->step; ++table)
            if (std::find(out.begin(), out.end(), table->name) == out.end())
                out.push_back(table->name);
    return out;
}

// The walk of one row alone, with the event of the row (the hostname row runs before the
// network) from the fixture's build.
int RunRow(const ConfigUpdateStep& row)
{
    const ConfigUpdateStep rows[] = {row, CONFIG_UPDATE_STEP_END};
    return ConfigUpdateRunSteps(2000, row.event, rows);
}

// The body runs in a private root of its own, with the old configuration; its result comes
// back through an anonymous file (no reader thread: a thread running while the private root
// forks could hold a lock of the allocator that the child then waits for).
std::string InOldRoot(const std::function<std::string()>& body)
{
    const int fd = memfd_create("step-rows-result", MFD_CLOEXEC);
    if (fd < 0) return "<no result file>";
    testsupport::InPrivateRoot([&] {
        ASSERT_TRUE(LoadOldConfiguration());
        const std::string result = body();
        (void)!pwrite(fd, result.data(), result.size(), 0);
    });
    std::string out;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

} // namespace

class StepRow : public ::testing::TestWithParam<std::string> {};

TEST_P(StepRow, ChangesOnlyWhatItDeclares)
{
    {
        const std::string name = GetParam();
        const ConfigUpdateStep& row = *Row(name);
        const std::string undeclared = InOldRoot([&] {
            const Snapshot before = Take();
            RunRow(row);
            std::string out;
            for (const std::string& path : Changed(before, Take()))
                if (!StepWriteSetDeclares(row.writes, row.once ? kConfigStepRecordFile : nullptr,
                                          path))
                    out += path + "\n";
            EXPECT_FALSE(fs::exists(std::string(kStepJournalBase) + "/journal"));
            return out;
        });
        EXPECT_EQ(undeclared, "");
    }
}

// For each row: the changes of the uncut run (K), then a cut before each change k <= K: the
// root after recovery and the run again equals the root after the uncut run.
TEST_P(StepRow, CutBeforeAnyChangeEndsAsUncut)
{
    {
        const std::string name = GetParam();
        const ConfigUpdateStep& row = *Row(name);
        std::string reference;
        const std::string count = InOldRoot([&] {
            const int changes = RunCut(0, [&] { RunRow(row); });
            EXPECT_GE(changes, 0);
            return std::to_string(changes);
        });
        const int changes = count.empty() ? 0 : std::stoi(count);
        if (changes == 0) return;
        // The uncut end state, as text.
        // What the row made of the fixture: every path whose state differs from the fixture's.
        auto state = [&](int cutAt) {
            return InOldRoot([&] {
                const Snapshot fixture = Take();
                if (cutAt > 0) {
                    EXPECT_EQ(RunCut(cutAt, [&] { RunRow(row); }), 0);
                }
                EXPECT_EQ(RunCut(0, [&] { RunRow(row); }), changes);
                EXPECT_FALSE(fs::exists(kStepJournalBase));
                const Snapshot after = Take();
                std::string out;
                for (const std::string& path : Changed(fixture, after)) {
                    auto it = after.find(path);
                    out += path + "\t" + (it == after.end() ? "<gone>" : it->second) + "\n";
                }
                return out;
            });
        };
        const std::string uncut = state(0);
        for (int cut = 1; cut <= changes; ++cut) {
            SCOPED_TRACE("cut before change " + std::to_string(cut) + " of " +
                         std::to_string(changes));
            EXPECT_EQ(state(cut), uncut);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, StepRow, ::testing::ValuesIn(RowNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// After an upgrade (the end-of-update walk, then one start-up), a start-up of the new firmware
// runs the build-0 rows only and has nothing to change: no row asks to change anything, so
// no journal is taken (the walk costs the lstat of the journal directory and nothing more).
TEST(StepTables, AStartUpWithNothingToChangeTakesNoJournal)
{
    const std::string changes = InOldRoot([] {
        auto startUp = [](int32_t build) {
            for (int32_t event : {kEventBeforeNetworkStart, kEventBeforeSpaceAssemble,
                                  kEventBeforeScemdStart, kEventBeforeServiceStart}) {
                ConfigUpdateRunSteps(build, event, kVersionedStepTable);
                ConfigUpdateRunSteps(build, event, kSystemStepTable);
            }
        };
        ConfigUpdateRunSteps(2000, kEventAll, kVersionedStepTable);
        startUp(2000);
        CutBefore count(0);
        velm::base::SetChangeGuard(&count);
        startUp(3900);
        velm::base::SetChangeGuard(nullptr);
        return std::to_string(count.count);
    });
    EXPECT_EQ(changes, "0");
}
