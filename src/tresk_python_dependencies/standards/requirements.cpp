/*
 * Builds a Requirement from its text and writes it back as text. Parsing goes through a
 * ParsedRequirement, whose name, URL and extras are only views, and copies them into strings the
 * Requirement owns. Parts that are absent stay unset and are left out when writing.
 */
#include "tresk_python_dependencies/standards/requirements.hpp"

#include "tresk_python_dependencies/standards/parser.hpp"

namespace tresk::standards {

Requirement Requirement::parse(std::string_view text) {
  Tokenizer tokenizer(text);
  parser::ParsedRequirement parsed;
  try {
    parsed = parser::parse_requirement(tokenizer);
  } catch (const ParseError& error) {
    throw InvalidRequirement(error.reason(), error.input(), error.span_start(), error.span_end());
  }
  Requirement requirement;
  requirement.name = parsed.name;
  requirement.extras.insert(parsed.extras.begin(), parsed.extras.end());
  requirement.specifier = std::move(parsed.specifier);
  if (!parsed.url.empty()) {
    requirement.url = parsed.url;
  }
  if (parsed.marker) {
    requirement.marker = Marker(std::move(*parsed.marker));
  }
  return requirement;
}

Requirement parse_requirement(std::string_view text) {
  return Requirement::parse(text);
}

std::string Requirement::to_string() const {
  std::string text = name;
  if (!extras.empty()) {
    text += '[';
    for (const std::string& extra : extras) {
      text += extra + ',';
    }
    // The comma after the last extra becomes the bracket: "[a,b," turns into "[a,b]".
    text.back() = ']';
  }
  text += specifier.to_string();
  if (url) {
    text += " @ " + *url;
    if (marker) {
      // Without this space the ";" would be read as part of the URL.
      text += ' ';
    }
  }
  if (marker) {
    text += "; " + marker->to_string();
  }
  return text;
}

}  // namespace tresk::standards
