#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tresk::standards {

// Text helpers that behave as Python's str methods do on UTF-8 text, so that names and lines
// read here split and trim exactly as the tools we interoperate with split and trim them.

// True for the code points that Python's str.isspace() accepts.
bool is_python_whitespace(char32_t code_point);

// str.strip(): drops Python white space (Unicode, not only ASCII) at both ends.
std::string_view python_strip(std::string_view text);

// Drops the last code point (a whole UTF-8 sequence), as text[:-1] does on a Python str.
std::string_view drop_last_code_point(std::string_view text);

// str.splitlines(): breaks at \n, \r\n, \r, \v, \f, \x1c-\x1e, U+0085, U+2028 and U+2029; a
// break at the very end adds no empty line.
std::vector<std::string_view> python_splitlines(std::string_view text);

// str.split(separator): every occurrence cuts; the empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

}  // namespace tresk::standards
