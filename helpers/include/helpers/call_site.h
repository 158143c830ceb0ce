// call_site.h: the call site (file and line) that shared helpers record failures under, so
// that the error state names the public function's module rather than the helper's.
#pragma once

namespace velm::base {

// A call site: file and line of the call of a function that takes
// `CallSite caller = CallSite::current()` as its last parameter (the builtins in a default
// argument take the location of the call). std::source_location would do the same, but the
// clang of the fuzz build cannot compile it with this standard library.
class CallSite {
  public:
    constexpr CallSite() = default; // no call site: "" and line 0
    static constexpr CallSite current(const char* file = __builtin_FILE(),
                                      int line = __builtin_LINE())
    {
        return CallSite(file, line);
    }
    constexpr const char* file_name() const { return file_; }
    constexpr int line() const { return line_; }

  private:
    constexpr CallSite(const char* file, int line) : file_(file), line_(line) {}
    const char* file_ = "";
    int line_ = 0;
};

} // namespace velm::base
