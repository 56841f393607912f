#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tresk_python_dependencies/standards/markers.hpp"
#include "tresk_python_dependencies/standards/parse_error.hpp"
#include "tresk_python_dependencies/standards/specifiers.hpp"

namespace tresk::standards {

// A requirement text that breaks the PEP 508 grammar (or holds an invalid version specifier).
class InvalidRequirement : public ParseError {
 public:
  using ParseError::ParseError;
};

// A PEP 508 requirement such as `requests[socks]>=2.8; python_version < "3.11"`.
struct Requirement {
  std::string name;              // as written, not normalized
  std::set<std::string> extras;  // as written; sorted by code point, each once
  SpecifierSet specifier;
  std::optional<std::string> url;  // after "@"
  std::optional<Marker> marker;    // after ";"

  // Throws InvalidRequirement.
  static Requirement parse(std::string_view text);

  // The form packaging's str() gives: `name[a,b]<2,>=1; marker` or `name @ url ; marker`.
  std::string to_string() const;
};

Requirement parse_requirement(std::string_view text);

}  // namespace tresk::standards
