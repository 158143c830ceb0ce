// private_root_test.h: a test fixture whose test program runs in a root of its own (see
// EnterPrivateRoot), for code bound to fixed system paths such as "/etc/crontab" or
// "/usr/velm/etc/". The root is entered once per test program, in the test process itself:
// every test of such a program writes the files it reads and removes what it must not find.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "private_mounts.h"

namespace testsupport {

class PrivateRootTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        static std::string why;
        static const bool entered = EnterPrivateRoot(&why);
        entered_ = entered;
        why_ = why;
    }
    void SetUp() override
    {
        if (!entered_) GTEST_SKIP() << "no private root: " << why_;
    }

  private:
    static inline bool entered_ = false;
    static inline std::string why_;
};

} // namespace testsupport
