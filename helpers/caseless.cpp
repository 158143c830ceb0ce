// caseless.cpp: case-insensitive Unicode comparison for sorted lists and line matching.
// Strings are upper-cased with Unicode case mapping before collation, so "straße" and
// "STRASSE" compare equal; the root collator gives a locale-neutral order.
//
// ICU is loaded on the first comparison, not linked: relocating it cost every start of
// every program that links the library (the boot scripts start the updater four times per
// start-up), while only these comparisons use it.
#include "helpers/caseless.h"

#include <memory>
#include <new>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "helpers/errors.h"
#include "helpers/shared_library.h"

namespace velm::base {

namespace {

// The call site of the comparison under way: failures are recorded under the module that
// asked for it (the public function), not under this helper. Set by each entry point.
velm::base::CallSite gCaller = velm::base::CallSite::current();

struct CallerScope {
    explicit CallerScope(const velm::base::CallSite& where) : saved_(gCaller) { gCaller = where; }
    ~CallerScope() { gCaller = saved_; }
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

  private:
    velm::base::CallSite saved_;
};

#undef VERR
#define VERR(code) VERR_AT(gCaller, code)

struct IcuApi {
    decltype(&ucol_open) open;
    decltype(&ucol_close) close;
    decltype(&ucol_strcoll) strcoll;
    decltype(&ucol_getSortKey) getSortKey;
    decltype(&u_strFromUTF8) fromUtf8;
    decltype(&u_strToUpper) toUpper;
    decltype(&u_strToUTF8) toUtf8;
};

// Loaded on first use and kept for the rest of the process; null (0x0900) when ICU cannot
// be loaded.
const IcuApi* Icu()
{
    static const IcuApi* api = []() -> const IcuApi* {
        // The collation library; it brings the common library, where the u_ functions are.
        void* library = OpenSharedLibrary("libicui18n.so." U_ICU_VERSION_SHORT);
        if (!library) return nullptr;
        static IcuApi loaded;
        bool ok = Resolve(library, SHARED_LIBRARY_SYMBOL(ucol_open), &loaded.open) &&
                  Resolve(library, SHARED_LIBRARY_SYMBOL(ucol_close), &loaded.close) &&
                  Resolve(library, SHARED_LIBRARY_SYMBOL(ucol_strcoll), &loaded.strcoll) &&
                  Resolve(library, SHARED_LIBRARY_SYMBOL(ucol_getSortKey), &loaded.getSortKey) &&
                  Resolve(library, SHARED_LIBRARY_SYMBOL(u_strFromUTF8), &loaded.fromUtf8) &&
                  Resolve(library, SHARED_LIBRARY_SYMBOL(u_strToUpper), &loaded.toUpper) &&
                  Resolve(library, SHARED_LIBRARY_SYMBOL(u_strToUTF8), &loaded.toUtf8);
        return ok ? &loaded : nullptr;
    }();
    if (!api) VERR(VLIBC_ERR_OPEN_FAILED);
    return api;
}

struct CollatorCloser {
    void operator()(UCollator* c) const { Icu()->close(c); }
};

// Opened on first use and kept for the rest of the process.
UCollator* RootCollator()
{
    const IcuApi* icu = Icu();
    if (!icu) return nullptr;
    static std::unique_ptr<UCollator, CollatorCloser> collator = [icu] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = icu->open("", &status);
        if (U_FAILURE(status)) {
            if (c) icu->close(c);
            c = nullptr;
        }
        return std::unique_ptr<UCollator, CollatorCloser>(c);
    }();
    if (!collator) VERR(VLIBC_ERR_OPEN_FAILED);
    return collator.get();
}

// An upper-cased UTF-16 copy of a UTF-8 string.
class Upper16 {
  public:
    bool convert(const char* s)
    {
        const IcuApi* icu = Icu();
        if (!icu) return false;
        UErrorCode status = U_ZERO_ERROR;
        int32_t len16 = 0;
        icu->fromUtf8(nullptr, 0, &len16, s, -1, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
            return VERR(VLIBC_ERR_CONVERSION), false;
        std::unique_ptr<UChar[]> utf16(new (std::nothrow) UChar[len16 + 1]);
        if (!utf16) return VERR(VLIBC_ERR_OUT_OF_MEMORY), false;
        status = U_ZERO_ERROR;
        icu->fromUtf8(utf16.get(), len16 + 1, nullptr, s, -1, &status);
        if (U_FAILURE(status)) return VERR(VLIBC_ERR_CONVERSION), false;

        status = U_ZERO_ERROR;
        int32_t upperLen = icu->toUpper(nullptr, 0, utf16.get(), len16, "", &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
            return VERR(VLIBC_ERR_CONVERSION), false;
        upper_.reset(new (std::nothrow) UChar[upperLen + 1]);
        if (!upper_) return VERR(VLIBC_ERR_OUT_OF_MEMORY), false;
        status = U_ZERO_ERROR;
        length_ = icu->toUpper(upper_.get(), upperLen + 1, utf16.get(), len16, "", &status);
        if (U_FAILURE(status)) return VERR(VLIBC_ERR_CONVERSION), false;
        return true;
    }
    const UChar* data() const { return upper_.get(); }
    int32_t length() const { return length_; }

  private:
    std::unique_ptr<UChar[]> upper_;
    int32_t length_ = 0;
};

} // namespace

int CaselessCompare(const char* a, const char* b, bool* failed, velm::base::CallSite caller)
{
    CallerScope scope(caller);
    *failed = true;
    UCollator* collator = RootCollator();
    if (!collator) return 0;
    Upper16 ua, ub;
    if (!ua.convert(a) || !ub.convert(b)) return 0;
    *failed = false;
    return Icu()->strcoll(collator, ua.data(), ua.length(), ub.data(), ub.length());
}

bool CaselessSortKey(const char* s, std::string* key, velm::base::CallSite caller)
{
    CallerScope scope(caller);
    UCollator* collator = RootCollator();
    if (!collator) return false;
    Upper16 upper;
    if (!upper.convert(s)) return false;
    const IcuApi* icu = Icu();
    int32_t need = icu->getSortKey(collator, upper.data(), upper.length(), nullptr, 0);
    if (need <= 0) return VERR(VLIBC_ERR_CONVERSION), false;
    key->resize(static_cast<size_t>(need));
    icu->getSortKey(collator, upper.data(), upper.length(), reinterpret_cast<uint8_t*>(key->data()),
                    need);
    key->resize(static_cast<size_t>(need - 1)); // without the terminating zero byte
    return true;
}

bool CaselessUpperUtf8(const char* s, std::string* upper, velm::base::CallSite caller)
{
    CallerScope scope(caller);
    Upper16 upper16;
    if (!upper16.convert(s)) return false;
    const IcuApi* icu = Icu();
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    icu->toUtf8(nullptr, 0, &len, upper16.data(), upper16.length(), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return VERR(VLIBC_ERR_CONVERSION), false;
    try {
        upper->assign(static_cast<size_t>(len) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return VERR(VLIBC_ERR_OUT_OF_MEMORY), false;
    }
    status = U_ZERO_ERROR;
    icu->toUtf8(upper->data(), len + 1, nullptr, upper16.data(), upper16.length(), &status);
    if (U_FAILURE(status)) return VERR(VLIBC_ERR_CONVERSION), false;
    upper->resize(static_cast<size_t>(len));
    return true;
}

} // namespace velm::base
