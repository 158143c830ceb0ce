// The test harness's private root: what a body writes at fixed paths (/etc, /etc.defaults,
// /tmp, /run, /usr) and the host name it sets stay in its root; neither the test process nor
// the next body sees them, while the machine's programs and files stay usable inside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <sys/utsname.h>
#include <unistd.h>

#include "private_root.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string HostName()
{
    struct utsname name {};
    uname(&name);
    return name.nodename;
}

// Whether `path` is one of the test program's own trees or lies on the way to one.
bool UnderOwnTree(const fs::path& path)
{
    for (const std::string& tree : testsupport::OwnTrees()) {
        const std::string prefix = path.string() + "/";
        if (tree == path.string() || tree.starts_with(prefix)) return true;
    }
    return false;
}

TEST(PrivateRoot, WritesStayInTheBodysOwnRoot)
{
    // Names of this run only, so that a file of the machine never answers for the test.
    const std::string tag = "private-root-test-" + std::to_string(getpid());
    const std::vector<std::string> paths = {"/etc/" + tag, "/etc.defaults/" + tag, "/tmp/" + tag,
                                            "/run/" + tag, "/usr/velm/etc/" + tag};
    const std::string host = HostName();
    for (int body = 0; body < 2; ++body) {
        SCOPED_TRACE("body " + std::to_string(body));
        testsupport::InPrivateRoot([&] {
            // Fresh and empty: nothing of an earlier body, nor of the machine's /tmp and /run.
            for (const std::string& path : paths)
                EXPECT_FALSE(fs::exists(path)) << path;
            // Only the test program's own trees are bound in (a clone under /tmp, say).
            for (const char* dir : {"/tmp", "/run"})
                for (const fs::directory_entry& entry : fs::directory_iterator(dir))
                    EXPECT_TRUE(UnderOwnTree(entry.path())) << entry.path();
            for (const std::string& tree : testsupport::OwnTrees())
                EXPECT_TRUE(fs::is_directory(tree)) << tree;
            EXPECT_EQ(HostName(), host);
            for (const std::string& path : paths)
                testsupport::Put(path, "written\n");
            ASSERT_EQ(sethostname(tag.data(), tag.size()), 0);
            EXPECT_EQ(HostName(), tag);
            // The machine's programs run inside, on the root's files.
            int status = -1;
            EXPECT_EQ(testsupport::Shell("/usr/bin/dash -c 'cat /etc/" + tag + " /run/" + tag +
                                             "; hostname'",
                                         &status),
                      "written\nwritten\n" + tag + "\n");
            EXPECT_EQ(status, 0);
        });
        for (const std::string& path : paths)
            EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_EQ(HostName(), host);
    }
}

} // namespace
