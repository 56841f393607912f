#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tresk_python_dependencies/standards/parse_error.hpp"

namespace tresk::standards {

// A marker text that breaks the PEP 508 grammar.
class InvalidMarker : public ParseError {
 public:
  using ParseError::ParseError;
};

// A comparison that the marker language leaves undefined, such as `os_name ~= "1.0"`.
class UndefinedComparison : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A marker asks for a variable that the environment does not hold.
class UndefinedEnvironmentName : public std::invalid_argument {
 public:
  explicit UndefinedEnvironmentName(std::string name);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The values a marker is evaluated against: "python_version" -> "3.11" and the like; "extra"
// (normalized before use) is "" when absent.
using Environment = std::map<std::string, std::string, std::less<>>;

enum class MarkerOperator {
  kLessEqual,
  kLess,
  kNotEqual,
  kEqual,
  kGreaterEqual,
  kGreater,
  kCompatible,      // ~=
  kArbitraryEqual,  // ===
  kIn,
  kNotIn,
};

std::string_view to_string(MarkerOperator op);

// One side of a comparison: a variable (by its current name: "os.name" reads as "os_name") or
// a quoted value (unquoted, escapes applied).
struct MarkerOperand {
  enum class Kind { kVariable, kValue };
  Kind kind;
  std::string text;

  friend bool operator==(const MarkerOperand&, const MarkerOperand&) = default;
};

struct MarkerComparison {
  MarkerOperand lhs;
  MarkerOperator op;
  MarkerOperand rhs;

  friend bool operator==(const MarkerComparison&, const MarkerComparison&) = default;
};

enum class MarkerBoolean { kAnd, kOr };

struct MarkerAtom;

// Atoms joined by "and" and "or" (joins[i] stands between atoms[i] and atoms[i + 1]), as the
// text groups them: the whole marker, or what one pair of parentheses holds. "and" binds more
// tightly than "or".
struct MarkerExpression {
  std::vector<MarkerAtom> atoms;
  std::vector<MarkerBoolean> joins;

  friend bool operator==(const MarkerExpression&, const MarkerExpression&) = default;
};

// A comparison, or a group in parentheses.
struct MarkerAtom {
  std::variant<MarkerComparison, MarkerExpression> value;

  friend bool operator==(const MarkerAtom&, const MarkerAtom&) = default;
};

// A PEP 508 environment marker such as `python_version < "3.11" and os_name == "nt"`.
// Values compared with "extra" (and those tested against "extras" or "dependency_groups") are
// normalized as names when read, wherever they stand.
class Marker {
 public:
  // Throws InvalidMarker.
  static Marker parse(std::string_view text);
  explicit Marker(MarkerExpression expression);

  const MarkerExpression& expression() const { return expression_; }

  // `lhs op rhs` with single spaces, values in double quotes (single quotes when the value
  // holds a double quote), parentheses only where a group of two or more atoms is nested.
  // Throws std::invalid_argument for a value that holds both quote characters.
  std::string to_string() const;

  // python_version, python_full_version, implementation_version and platform_release compare
  // as PEP 440 versions (pre-releases included) whenever operator and right side make a version
  // specifier; a left side that is no version then matches nothing. Everything else compares
  // as text: "in" and "not in" look for a substring, "<" and ">" never hold, "<=" and ">=" mean
  // "==", and "~=" and "===" are undefined. Every comparison is evaluated, so an undefined one
  // throws UndefinedComparison even where "and"/"or" would not need it; a missing variable
  // throws UndefinedEnvironmentName.
  bool evaluate(const Environment& environment) const;

 private:
  MarkerExpression expression_;
};

Marker parse_marker(std::string_view text);

}  // namespace tresk::standards
