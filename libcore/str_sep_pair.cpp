// str_sep_pair.cpp: splits "key=value" at the first "=" and appends key and value, read as
// the key/value files read them, to a string list.
#include <string>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/kv_line.h"

extern "C" int VLIBCStrSepPair(const char* str, PSZLIST* list)
{
    if (!str || !list || !*list) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    auto pair = velm::base::kv::SplitEntry(str); // none without "=" or with an empty key
    if (!pair) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string key(pair->key), value(pair->value.value_or(std::string_view{}));
    if (VLIBCSzListPush(list, key.c_str()) < 0 || VLIBCSzListPush(list, value.c_str()) < 0)
        return -1;
    return 0;
}
