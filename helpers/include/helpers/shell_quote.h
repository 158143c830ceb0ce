// shell_quote.h: the one shell-quoting helper. Any value that does not come from our own
// literals (paths from options, names from configuration or flash) passes through it
// before it enters a command line run by /bin/sh.
#pragma once

#include <string>
#include <string_view>

namespace velm::base {

// 'value' in single quotes, each ' written as '\''; the shell reads it back as one word,
// byte for byte, whatever it contains.
std::string ShellQuote(std::string_view value);

} // namespace velm::base
