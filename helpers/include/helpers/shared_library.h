// shared_library.h: libraries loaded on first use instead of at every start of the program.
//
// A library the program links is mapped and relocated at every start, whether the run uses
// it or not; the boot scripts start the updater several times per start-up of the appliance
// and most of those runs never compare names caselessly, read a folder-backup database or
// open a list database. Such a library is opened with dlopen on its first use and its
// functions taken by name into a table of pointers kept for the rest of the process:
//
//   static const Api* api = []() -> const Api* {
//       void* library = OpenSharedLibrary("libexample.so.1");
//       static Api loaded;
//       return library && Resolve(library, "example_open", &loaded.open) ? &loaded : nullptr;
//   }();
//
// A library that cannot be loaded makes its caller fail as the operation itself would (an
// open that does not open), never the program's start.
#pragma once

#include <dlfcn.h>

// The exported name of a function whose header renames it with a macro (ICU's entry points
// carry its major version, "ucol_open_72"; Berkeley DB's 1.85 dbopen is "__db185_open"): the
// name this build was compiled against.
#define SHARED_LIBRARY_NAME_TEXT(name) #name
#define SHARED_LIBRARY_SYMBOL(name) SHARED_LIBRARY_NAME_TEXT(name)

namespace velm::base {

// The library by its file name (a soname); null when it cannot be loaded. Its symbols stay
// local to it, and all of them are bound at once, so a missing one fails here, not midway.
inline void* OpenSharedLibrary(const char* soname)
{
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

// Sets `fn` to the function `name` of `library`; false when the library has none.
template <typename F> bool Resolve(void* library, const char* name, F* fn)
{
    *fn = reinterpret_cast<F>(dlsym(library, name));
    return *fn != nullptr;
}

} // namespace velm::base
