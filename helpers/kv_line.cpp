// kv_line.cpp: the key/value line rules (see kv_line.h). Pure functions over string_view.
#include "helpers/kv_line.h"

#include <cstdio>
#include <cstring>

namespace velm::base::kv {

// When the text is only trim characters, the result is an empty view at the text's end, still
// pointing into the caller's buffer.
std::string_view Trim(std::string_view text)
{
    size_t begin = text.find_first_not_of(kTrimSet);
    if (begin == std::string_view::npos) return text.substr(text.size());
    size_t end = text.find_last_not_of(kTrimSet);
    return text.substr(begin, end - begin + 1);
}

// Strips exactly one pair of surrounding double quotes; a lone quote, or a value quoted at one end
// only, is returned as it is.
std::string_view Unquote(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Removes only one trailing newline; a carriage return before it is kept.
std::string_view Chomp(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

std::optional<Pair> ParseLine(std::string_view line, std::string_view delimiters)
{
    line = Chomp(line);
    if (IsComment(line)) return std::nullopt;
    // One delimiter (every file but a few): single-character searches, not a set search
    // that looks each character up in the set.
    const bool single = delimiters.size() == 1;
    // Leading delimiters are skipped, so "==a=b" has key a.
    size_t begin =
        single ? line.find_first_not_of(delimiters[0]) : line.find_first_not_of(delimiters);
    if (begin == std::string_view::npos) return Pair{}; // empty, or only delimiters
    size_t split = single ? line.find(delimiters[0], begin) : line.find_first_of(delimiters, begin);
    Pair pair;
    // With no delimiter the key has no value and delimited stays false, so "name" differs from
    // "name=".
    if (split == std::string_view::npos) {
        pair.key = Clean(line.substr(begin));
        return pair;
    }
    pair.key = Clean(line.substr(begin, split - begin));
    pair.delimited = true;
    // Everything after the first delimiter belongs to the value ("a=b=c" has value "b=c"). "name="
    // is delimited with no value, but any value text, even blanks, is cleaned and set.
    std::string_view raw = line.substr(split + 1);
    if (!raw.empty()) pair.value = Clean(raw);
    return pair;
}

std::optional<std::string_view> KeyOf(std::string_view line)
{
    line = Chomp(line);
    if (IsComment(line)) return std::nullopt;
    size_t begin = line.find_first_not_of('=');
    if (begin == std::string_view::npos) return std::string_view{};
    size_t split = line.find('=', begin);
    // With no '=' the length is npos, so the rest of the line is the key.
    return Clean(line.substr(begin, split == std::string_view::npos ? split : split - begin));
}

bool KeyMatches(std::string_view line, std::string_view key)
{
    // memmem cheaply rejects lines without the key's text, and an empty key skips it. A hit inside
    // a longer key still fails the comparison: key host in "hostname=x".
    if (!key.empty() && !memmem(line.data(), line.size(), key.data(), key.size())) return false;
    return KeyOf(line) == key;
}

LineReader::Hit KeyMayStandAt(std::string_view before, std::string_view key, std::string_view after)
{
    using Hit = LineReader::Hit;
    const char first = key.empty() ? '\0' : key.front();
    // When the key is empty or starts with a character that the backward reading below skips, a
    // failed match gives Pass instead of PassLine.
    const Hit no =
        first == '=' || first == '"' || kTrimSet.find(first) != std::string_view::npos || !first
            ? Hit::Pass
            : Hit::PassLine;
    // The key must end the buffer or be followed by a quote, '=' or a trim character.
    if (!after.empty() && after.front() != '"' && after.front() != '=' &&
        kTrimSet.find(after.front()) == std::string_view::npos)
        return no;
    // The line's own rules read backwards: quote, then white space, then "=".
    size_t at = before.size();
    if (at > 0 && before[at - 1] == '"') --at;
    while (at > 0 && (before[at - 1] == ' ' || before[at - 1] == '\t' || before[at - 1] == '\r'))
        --at;
    while (at > 0 && before[at - 1] == '=')
        --at;
    // For before "\n  ", key name and after "=x", the two blanks are skipped and a newline
    // follows, so Take. For before "\nmy", the reading stops at y.
    return at == 0 || before[at - 1] == '\n' ? Hit::Take : no;
}

std::optional<std::string_view> KeyOfTrimmed(std::string_view line)
{
    // Trimming first lets an indented comment be recognized and makes a blank line give no key,
    // where KeyOf gives an empty one.
    line = Trim(line);
    if (line.empty() || IsComment(line)) return std::nullopt;
    return KeyOf(line);
}

std::optional<Pair> SplitEntry(std::string_view line)
{
    line = Chomp(line);
    // Unlike ParseLine, comments and leading '=' are not skipped, and the value is always set,
    // possibly empty. "=x" and a line without '=' give nothing.
    size_t split = line.find('=');
    if (split == std::string_view::npos) return std::nullopt;
    Pair pair{Clean(line.substr(0, split)), Clean(line.substr(split + 1)), true};
    if (pair.key.empty()) return std::nullopt;
    return pair;
}

namespace {
// Wider than the blanks KeyMayStandAt skips: newline, vertical tab and form feed count as well.
constexpr std::string_view kHeaderSpace = " \t\n\v\f\r";
}

bool IsSectionHeader(std::string_view line)
{
    if (line.empty() || line.front() != '[') return false;
    size_t last = line.find_last_not_of(kHeaderSpace);
    // last > 0 rejects a lone "["; "[]" passes. No blanks may come before the bracket.
    return last != std::string_view::npos && last > 0 && line[last] == ']';
}

bool IsHeaderOf(std::string_view line, std::string_view name)
{
    if (line.size() < name.size() + 2 || line.front() != '[') return false;
    if (line.substr(1, name.size()) != name || line[name.size() + 1] != ']') return false;
    // Only header space may follow "[name]", and no blanks may stand inside the brackets.
    return line.find_first_not_of(kHeaderSpace, name.size() + 2) == std::string_view::npos;
}

std::string FormatKeyValue(const char* format, const char* key, const char* value)
{
    char small[256];
    // The format receives key, then value. A line that does not fit is measured by this call and
    // formatted again into a string one byte longer for the terminator, which resize drops: 300
    // characters need 301 bytes.
    int size = std::snprintf(small, sizeof small, format, key, value);
    if (size < 0) return std::string();
    if (static_cast<size_t>(size) < sizeof small)
        return std::string(small, static_cast<size_t>(size));
    std::string line(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(line.data(), line.size(), format, key, value);
    line.resize(static_cast<size_t>(size));
    return line;
}

} // namespace velm::base::kv
