// smb_info_keys.h: the keys of the domain-related group of the advanced SMB settings and
// the VELMSMBINFO fields they fill, shared by the reader and the writer.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "velm_smb.h"

namespace velmsdk {

// {key, field, field size} for VELMSMBINFO or const VELMSMBINFO.
template <typename Info> inline auto SmbInfoDomainKeys(Info* info)
{
    using Field = std::conditional_t<std::is_const_v<Info>, const char*, char*>;
    struct Key {
        const char* key;
        Field field;
        size_t size;
    };
    return std::array<Key, 5>{{
        {"enable nt4 enum", info->enableNt4Enum, sizeof info->enableNt4Enum},
        {"server signing", info->serverSigning, sizeof info->serverSigning},
        {"advanced_domain_option", info->advancedDomainOption, sizeof info->advancedDomainOption},
        {"register nic", info->registerNic, sizeof info->registerNic},
        {"winbind expand groups", info->winbindExpandGroups, sizeof info->winbindExpandGroups},
    }};
}

} // namespace velmsdk
