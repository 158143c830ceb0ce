// kv_line.h: the one parser of key/value lines, shared by every reader and writer of
// key/value and sectioned files. The appliance's scripts read and write the same files,
// so these rules are a contract:
//   - a line whose first character is "#" or ";" is a comment (first column only);
//   - leading "=" are skipped; the key runs to the next "=", the value is the rest;
//   - key and value are trimmed of space, tab, CR and LF, then one pair of enclosing
//     double quotes is removed; nothing else is unescaped;
//   - a line without "=" is all key and has no value; nothing at all after "=" reads as
//     no value (the key is absent); only white space, or "", reads as an empty value.
// Lines may be passed with or without their terminating "\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "helpers/file_rewrite.h"

namespace velm::base::kv {

// The white space of the line format: space, tab, carriage return, line feed.
inline constexpr std::string_view kTrimSet = " \t\r\n";

std::string_view Trim(std::string_view text);
// One pair of enclosing double quotes removed when the text is at least two characters long.
std::string_view Unquote(std::string_view text);
// Trim, then unquote: how keys and values are read.
inline std::string_view Clean(std::string_view text)
{
    return Unquote(Trim(text));
}

// The line without its terminating "\n" (if any).
std::string_view Chomp(std::string_view line);

// A comment: "#" or ";" in the first column.
inline bool IsComment(std::string_view line)
{
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

struct Pair {
    std::string_view key;                  // trimmed and unquoted
    std::optional<std::string_view> value; // trimmed and unquoted; nullopt: no value
    bool delimited = false;                // a delimiter followed the key
};

// A key/value line: nullopt for a comment. Leading delimiters are skipped; the key runs to
// the next delimiter character. The value is absent when there is no delimiter after the
// key or nothing at all follows it. `delimiters` is "=" for every file of the appliance
// except where a caller names its own set.
std::optional<Pair> ParseLine(std::string_view line, std::string_view delimiters = "=");

// The key of a line, nullopt for a comment (the value need not be looked at).
std::optional<std::string_view> KeyOf(std::string_view line);

// Whether the line's key is `key`; lines that do not contain it are rejected without parsing.
bool KeyMatches(std::string_view line, std::string_view key);

// Whether a hit of a key's text can be the key of its line: `before` runs from the start of
// a line to the hit, `after` from the end of the hit on. Before a key only leading "=",
// white space and one opening quote may stand; after it only a quote, white space, "=" or
// the end of the line. A cheap test (a LineReader::HitJudge), so that lines holding the text
// elsewhere are passed over unparsed; a line that passes is still parsed. Where the key
// cannot begin with "=", white space or a quote, a key can stand only at one place of a line,
// so a failed hit rules out the rest of its line.
LineReader::Hit KeyMayStandAt(std::string_view before, std::string_view key,
                              std::string_view after);
// KeyMayStandAt with what it promises, for the readers' searches: a key stands at the start
// of its line or after the bytes that may lead it, and before a quote, white space, "=" or
// the end.
inline constexpr LineReader::HitFilter kKeyHits{KeyMayStandAt, "\" \t\r=", "\"= \t\r\n"};

// Key of a line as the many-key rewrite reads it: the line is trimmed first, so a comment
// marker after leading white space still makes a comment; an empty line has no key; a
// line without "=" is all key.
std::optional<std::string_view> KeyOfTrimmed(std::string_view line);

// An entry line of a sectioned file: split at the very first "=" (no skipping, no comment
// rule), key and value cleaned. nullopt when there is no "=" or the key is empty.
std::optional<Pair> SplitEntry(std::string_view line);

// Sectioned files. A header, for the writers, starts with "[" in the first column and its
// last character that is not white space (space, tab, LF, VT, FF, CR) is "]".
bool IsSectionHeader(std::string_view line);
// The header of `name`: "[", exactly the name (case-sensitive), "]", then only white space.
bool IsHeaderOf(std::string_view line, std::string_view name);

// The line a key/value writer's printf-style `format` (two "%s": key, value) gives, as the
// writer would print it.
std::string FormatKeyValue(const char* format, const char* key, const char* value);

} // namespace velm::base::kv
