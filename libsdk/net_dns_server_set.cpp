// net_dns_server_set.cpp: the appliance's static DNS servers. The list is kept in
// /etc/resolv.conf.static and put in place as /etc/resolv.conf, which the C library's
// resolver reads; both go through the atomic rewrite, the static list first, so that the
// resolver never sees a list that is not also the stored one.
//
// Only the servers change: in each file the "nameserver" lines are replaced and every other
// line (the "search" or "domain" list, "options", comments) stays as a person or the network
// set it up. The new servers stand where the first old one stood, or at the end when there
// was none. A file that would not change is not written.
#include <string>
#include <string_view>

#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "velm_net.h"

namespace {

// A server line as resolv.conf(5) and the C library's resolver read it: the keyword at the
// very start of the line, followed by a blank. Comments ("#" or ";" first) and indented
// lines are no server lines.
bool IsNameserverLine(std::string_view line)
{
    constexpr std::string_view kKeyword = "nameserver";
    return line.size() > kKeyword.size() && line.starts_with(kKeyword) &&
           (line[kKeyword.size()] == ' ' || line[kKeyword.size()] == '\t');
}

bool SetNameservers(const char* path, const std::string& servers)
{
    velm::base::FileRewrite rewrite;
    velm::base::FileRewrite::Options options;
    options.createMissing = true;
    if (!rewrite.open(path, options)) return false;
    std::string old, content;
    bool placed = false;
    for (std::string_view line : rewrite.lines()) {
        old.append(line);
        if (!IsNameserverLine(line)) {
            content.append(line);
        } else if (!placed) {
            content += servers;
            placed = true;
        }
    }
    if (rewrite.readFailed()) return false;
    if (!placed) {
        if (!content.empty() && content.back() != '\n') content += '\n';
        content += servers;
    }
    if (rewrite.existed() && content == old) {
        rewrite.discard();
        return true;
    }
    return rewrite.write(content) && rewrite.commit();
}

} // namespace

extern "C" int VELMNetDnsServerSet(PSZLIST servers)
{
    if (!servers || servers->count < 1) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string lines;
    for (int i = 0; i < servers->count; ++i) {
        const char* server = servers->items[i];
        unsigned int ipv4 = 0;
        if (!VELMNetIPv4Parse(server, &ipv4) && !VELMNetIPv6Valid(server))
            return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
        lines += "nameserver\t";
        lines += server;
        lines += "\n";
    }
    if (!SetNameservers(VELM_RESOLV_STATIC, lines)) return -1;
    return SetNameservers(VELM_RESOLV_CONF, lines) ? 0 : -1;
}
