// cut_before.h: a change guard for tests that cut a walk the way a power cut would: it counts
// the changes the walk asks for and ends the process right before the `cutAt`-th (never for 0).
#pragma once

#include <unistd.h>

#include "helpers/change_guard.h"

class CutBefore final : public velm::base::ChangeGuard {
  public:
    explicit CutBefore(int cutAt) : cutAt_(cutAt) {}
    bool BeforeChange(const char*) override
    {
        if (++count == cutAt_) _exit(0);
        return true;
    }
    int count = 0;

  private:
    int cutAt_;
};
