#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tresk::standards {

// Text helpers that behave as Python's str methods do on UTF-8 text, so that names and lines
// read here split and trim exactly as the tools we interoperate with split and trim them.

// One code point read from UTF-8 text.
struct DecodedCodePoint {
  char32_t value;
  size_t length;  // bytes taken; invalid UTF-8 (overlong forms too) takes one byte and decodes
                  // to U+FFFD
};

// The code point that starts at byte `at` (which must be inside `text`).
DecodedCodePoint decode_code_point(std::string_view text, size_t at);

// Appends the UTF-8 form of a code point; a lone surrogate (which a Python str may hold) is
// written as its three-byte form, as Python's "surrogatepass" writes it.
void append_utf8(std::string& out, char32_t code_point);

// How many code points the text has: the column count Python gives a str.
size_t count_code_points(std::string_view text);

// True for the code points that Python's str.isspace() accepts.
bool is_python_whitespace(char32_t code_point);

// True for the code points that \w matches in Python's regular expressions on a str
// (str.isalnum() or "_"): the ones that decide where a \b word boundary falls.
bool is_python_word_character(char32_t code_point);

// str.lower(), except that a capital sigma always becomes "σ" (Python writes "ς" at the end of a
// word).
std::string python_lower(std::string_view text);

// str.strip(): drops Python white space (Unicode, not only ASCII) at both ends.
std::string_view python_strip(std::string_view text);

// Drops the last code point (a whole UTF-8 sequence), as text[:-1] does on a Python str.
std::string_view drop_last_code_point(std::string_view text);

// str.splitlines(): breaks at \n, \r\n, \r, \v, \f, \x1c-\x1e, U+0085, U+2028 and U+2029; a
// break at the very end adds no empty line.
std::vector<std::string_view> python_splitlines(std::string_view text);

// int(text) of a str in Python: decimal digits of any script (str.isdecimal()), leading zeros
// and single underscores between digits allowed, an optional "+" or "-" before them, white space
// around; nullopt where int() raises ValueError ("", "0x0a", "1.5", "1__0", "- 3"). A value
// beyond the range of int gives the nearest end of that range.
std::optional<int> python_int(std::string_view text);

// str.split(separator): every occurrence cuts; the empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

}  // namespace tresk::standards
