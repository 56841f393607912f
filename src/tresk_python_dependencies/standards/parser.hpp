#pragma once

// Internal to the standards module: a recursive-descent parser of PEP 508 requirements and
// markers over the Tokenizer. Each function reads one rule of the grammar and is named after
// it; errors are ParseErrors, which Requirement and Marker turn into their own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tresk_python_dependencies/standards/markers.hpp"
#include "tresk_python_dependencies/standards/specifiers.hpp"
#include "tresk_python_dependencies/standards/tokenizer.hpp"

namespace tresk::standards::parser {

// A requirement as read, before its marker is normalized.
struct ParsedRequirement {
  std::string_view name;
  std::string_view url;  // empty without "@"
  std::vector<std::string_view> extras;
  SpecifierSet specifier;
  std::optional<MarkerExpression> marker;
};

// requirement = WS? IDENTIFIER WS? extras requirement_details END
ParsedRequirement parse_requirement(Tokenizer& tokenizer);

// full_marker = marker END
MarkerExpression parse_full_marker(Tokenizer& tokenizer);

}  // namespace tresk::standards::parser
