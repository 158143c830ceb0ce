/*
 * Quotes a value for /bin/sh, so it's becomes 'it'\''s': close the quote, escape it, reopen.
 */
#include "helpers/shell_quote.h"

namespace velm::base {

std::string ShellQuote(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

} // namespace velm::base
