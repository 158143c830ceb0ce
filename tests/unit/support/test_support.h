// test_support.h: what unit tests share: a capture of the syslog lines the code under
// test writes (syslog is replaced inside the test program), and a fresh temporary
// directory per test.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct LogLine {
    int priority;
    std::string text;
};

// Lines logged since the last ClearSyslog(), in order.
const std::vector<LogLine>& Syslog();
void ClearSyslog();
// True when some captured line contains `needle`.
bool SyslogContains(const std::string& needle);

// A directory made fresh for one test and removed with everything in it afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Runs `body(i)` in `count` child processes at once (i = 0 .. count-1), for tests of writers
// that contend across processes; each child exits with what its body returns (its count of
// failures), and every child must exit with 0.
void InProcesses(int count, const std::function<int(int)>& body);

} // namespace testsupport
