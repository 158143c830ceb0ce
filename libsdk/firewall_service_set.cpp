// firewall_service_set.cpp: stores one service definition as the section of its id in a
// service file of the firewall. The firewall reads these files while we write them, so the
// file is replaced by the atomic rewrite; the service's section keeps its place, other
// sections and comments stay as they are.
#include "velm_firewall.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"

using namespace velm::base;

namespace {

// Names that become a section header or a file name: no brackets, separators or line
// breaks can slip into the file or the path.
bool IsPlainName(const char* name)
{
    if (!name || !*name) return false;
    std::string_view text = name;
    if (text == "." || text == "..") return false;
    for (char c : text)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// A value shown between double quotes: one line, no quote of its own.
bool IsQuotable(const char* value)
{
    return value && std::string_view(value).find_first_of("\"\r\n") == std::string_view::npos;
}

bool Compose(const VELM_FW_SERVICE& s, std::string* section)
{
    for (const char* value :
         {s.title, s.titleSection, s.titleKey, s.desc, s.descSection, s.descKey})
        if (!IsQuotable(value)) return false;
    char ports[1024];
    if (VELMFirewallPortCompose(s.dstPorts, s.dstPortCount, ports, sizeof(ports)) < 0) return false;
    auto line = [section](const char* key, const std::string& value) {
        *section += key;
        *section += "=\"" + value + "\"\n";
    };
    *section = std::string("[") + s.id + "]\n";
    line("title", s.title);
    line("title_key", std::string(s.titleSection) + ":" + s.titleKey);
    line("desc", s.desc);
    line("desc_key", std::string(s.descSection) + ":" + s.descKey);
    line("port_forward", s.portForward ? "yes" : "no");
    line("dst.ports", ports);
    return true;
}

} // namespace

extern "C" int VELMFirewallServiceSet(const char* dir, const char* file,
                                      const VELM_FW_SERVICE* service)
{
    std::string section;
    if (!dir || *dir != '/' || !IsPlainName(file) || !service || !IsPlainName(service->id) ||
        !Compose(*service, &section))
        return errno = EINVAL, VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;

    std::string path = std::string(dir) + "/" + file;
    FileRewrite rewrite;
    FileRewrite::Options options;
    options.createMissing = true;
    options.createMode = 0644;
    if (!rewrite.open(path.c_str(), options)) return -1;

    bool written = false, skipping = false, lastNewline = true;
    for (std::string_view line : rewrite.lines()) {
        if (skipping && line.starts_with("[")) skipping = false;
        if (skipping) continue;
        if (!written && kv::IsHeaderOf(kv::Chomp(line), service->id)) {
            if (!rewrite.write(section)) return -1;
            written = skipping = true;
            lastNewline = true;
            continue;
        }
        if (!rewrite.write(line)) return -1;
        lastNewline = line.ends_with('\n');
    }
    if (!written && !lastNewline && !rewrite.write("\n")) return -1;
    if (!written && !rewrite.write(section)) return -1;
    return rewrite.commit() ? 0 : -1;
}
