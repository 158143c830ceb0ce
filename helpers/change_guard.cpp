// change_guard.cpp: the process's one change guard (see change_guard.h).
#include "helpers/change_guard.h"

namespace velm::base {

namespace {
ChangeGuard* gGuard = nullptr;
}

ChangeGuard* SetChangeGuard(ChangeGuard* guard)
{
    ChangeGuard* old = gGuard;
    gGuard = guard;
    return old;
}

bool ChangeGuardActive()
{
    return gGuard != nullptr;
}

bool BeforeChange(const char* path)
{
    return gGuard == nullptr || gGuard->BeforeChange(path);
}

} // namespace velm::base
