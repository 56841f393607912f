/*
 * Turns a quoted marker string into its UTF-8 value, or into a reason why it is refused. Text
 * without a backslash is returned as it stands; otherwise line ends are unified first, and one
 * pass over the bytes copies plain ones and resolves escapes. The first problem found ends the
 * evaluation, so a result holds either a value or a problem.
 */
#include "tresk_python_dependencies/standards/python_literal.hpp"

#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::standards {
namespace {

// Gives -1 for what is no hex digit, which the escape loop takes as a truncated escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

StringLiteral refuse(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

// Python reads source text with "\r\n" and "\r" made "\n" before it looks at a literal.
std::string with_line_feeds(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      result += text[i];
      continue;
    }
    result += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    }
  }
  return result;
}

char simple_escape(char c) {
  switch (c) {
    case '\\':
    case '\'':
    case '"':
      return c;
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return 0;
  }
}

}  // namespace

StringLiteral evaluate_string_literal(std::string_view quoted) {
  // Needs both quotes to be there, or the length would wrap around.
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\0') != std::string_view::npos) {
    return refuse("a NUL character");
  }
  if (inner.find('\\') == std::string_view::npos) {
    // Line ends are not unified on this path, so both characters are looked for.
    if (inner.find_first_of("\r\n") != std::string_view::npos) {
      return refuse("a line break inside the quotes");
    }
    return {std::string(inner), {}};
  }

  // Done before the scan, so that a backslash before "\r\n" continues the line over one single
  // break.
  const std::string source = with_line_feeds(inner);
  std::string value;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\n') {
      return refuse("a line break inside the quotes");
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    if (i + 1 == source.size()) {
      return refuse("a backslash before the closing quote");
    }
    const char escape = source[++i];
    if (escape == '\n') {
      continue;  // a continued line
    }
    // Zero means no simple escape; "\0" itself is read as an octal escape below.
    if (const char simple = simple_escape(escape); simple != 0) {
      value += simple;
      continue;
    }
    if (escape >= '0' && escape <= '7') {
      char32_t code_point = escape - '0';
      // Takes three digits at most: \101 gives 1, then 8, then 8 * 8 + 1 = 65, "A"; a fourth digit
      // is plain text.
      for (int digits = 1;
           digits < 3 && i + 1 < source.size() && source[i + 1] >= '0' && source[i + 1] <= '7';
           ++digits) {
        code_point = code_point * 8 + static_cast<char32_t>(source[++i] - '0');
      }
      append_utf8(value, code_point);
      continue;
    }
    const size_t hex_digits = escape == 'x' ? 2 : escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
    if (hex_digits > 0) {
      char32_t code_point = 0;
      for (size_t digit = 0; digit < hex_digits; ++digit) {
        const int digit_value = i + 1 < source.size() ? hex_value(source[i + 1]) : -1;
        if (digit_value < 0) {
          return refuse("a truncated \\" + std::string(1, escape) + " escape");
        }
        code_point = code_point * 16 + static_cast<char32_t>(digit_value);
        ++i;
      }
      // Only \U can exceed this, as four hex digits end at 0xFFFF; its eight digits just fit 32
      // bits.
      if (code_point > 0x10FFFF) {
        return refuse("an escape beyond U+10FFFF");
      }
      append_utf8(value, code_point);
      continue;
    }
    if (escape == 'N') {
      return refuse("a \\N{...} escape, which is not supported");
    }
    // An unknown escape keeps its backslash; the character after it is read as usual.
    value += '\\';
    // Steps back onto the backslash, so that the loop's increment lands on the character after it.
    --i;
  }
  return {std::move(value), {}};
}

}  // namespace tresk::standards
