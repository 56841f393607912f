#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace tresk {

// The kinds of command-line element. Its values only sort elements; they never reach a command
// line.
enum class CliConfigType {
  OPTION,    // a flag alone; renders as one text
  ARGUMENT,  // a flag followed by a value; renders as two items
};

// The failure of giving the text of a value that is no member of its enumeration (a value cast
// from a number).
inline std::invalid_argument not_a_member(std::string_view enumeration, auto value) {
  return std::invalid_argument(
      "expected a member of " + std::string(enumeration) + ", found " +
      std::to_string(static_cast<std::underlying_type_t<decltype(value)>>(value)));
}

// The value of a kind: its name. Throws std::invalid_argument for a value that is no member.
inline std::string_view to_string(CliConfigType type) {
  switch (type) {
    case CliConfigType::OPTION:
      return "OPTION";
    case CliConfigType::ARGUMENT:
      return "ARGUMENT";
  }
  throw not_a_member("CliConfigType", type);
}

}  // namespace tresk
