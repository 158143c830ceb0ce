/*
 * Replaces syslog, vsyslog and __syslog_chk inside the test program so each call formats its
 * message into an in-memory list that Syslog, ClearSyslog and SyslogContains read. Also gives each
 * test a fresh mkdtemp directory under the system temporary path, whole-file read and write
 * helpers, and a fork runner that starts every child before waiting on any.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace testsupport {

// A function-local static, so the list exists before the first captured syslog call whatever the
// order of static initialisation; Capture and every reader share it.
static std::vector<LogLine>& Lines()
{
    static std::vector<LogLine> lines;
    return lines;
}

const std::vector<LogLine>& Syslog()
{
    return Lines();
}
void ClearSyslog()
{
    Lines().clear();
}

bool SyslogContains(const std::string& needle)
{
    for (const auto& line : Lines())
        if (line.text.find(needle) != std::string::npos) return true;
    return false;
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "vtest.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so tmpl holds the real name afterwards; a failure
    // aborts the whole program.
    if (!mkdtemp(tmpl.data())) abort();
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void InProcesses(int count, const std::function<int(int)>& body)
{
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        // The child leaves with the body's return value; _exit skips atexit handlers and stdio
        // flushing in the child.
        if (pid == 0) _exit(body(i));
        ASSERT_GT(pid, 0) << "fork";
        children.push_back(pid);
    }
    // Waiting starts only after all children are forked, so their bodies run at the same time.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

} // namespace testsupport

// The test program's own syslog: lines are kept for the assertions instead of reaching the
// machine's log.
static void Capture(int priority, const char* format, va_list ap)
{
    char buf[8192];
    // Messages longer than 8191 bytes are cut; buf is always terminated.
    vsnprintf(buf, sizeof buf, format, ap);
    // Only the severity bits are kept, so a facility passed in priority does not change the stored
    // value.
    testsupport::Lines().push_back({priority & LOG_PRIMASK, buf});
}

extern "C" void syslog(int priority, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    Capture(priority, format, ap);
    va_end(ap);
}

extern "C" void vsyslog(int priority, const char* format, va_list ap)
{
    Capture(priority, format, ap);
}

// The fortified entry glibc headers send syslog calls to; its flag argument is ignored.
extern "C" void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    Capture(priority, format, ap);
    va_end(ap);
}
