#pragma once

// Internal to the standards module: the value of a quoted marker string, which packaging reads
// with Python's own string-literal rules (ast.literal_eval) whenever it holds a backslash.

#include <optional>
#include <string>
#include <string_view>

namespace tresk::standards {

struct StringLiteral {
  std::optional<std::string> value;  // empty when the literal is refused
  std::string problem;               // why it was refused
};

// `quoted` includes its quotes, which match and do not occur inside. Escapes are those of a
// Python str literal (\n, \x41, \101, \u00e9, \U0001F600, a backslash before a line break, ...);
// an unknown escape such as \d stays as written. A NUL, a line break that no backslash
// continues, a backslash before the closing quote, a truncated escape and \N{...} (which needs
// Python's table of character names) are refused.
StringLiteral evaluate_string_literal(std::string_view quoted);

}  // namespace tresk::standards
