#pragma once

#include <array>
#include <concepts>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_config_type.hpp"
#include "tresk_python_dependencies/requirement_generator/validated_record.hpp"

namespace tresk {

// An enumeration of a tool's flags. Each member's text, found as `to_string(member)` beside the
// enumeration, is the flag exactly as the tool's command line takes it; for a value that is no
// member, `to_string` throws std::invalid_argument.
template <class KEY_TYPE>
concept FlagEnumeration = std::is_enum_v<KEY_TYPE> && requires(KEY_TYPE key) {
  { to_string(key) } -> std::convertible_to<std::string_view>;
};

// One element of a command line: a flag of the enumeration KEY_TYPE and the kind that files it.
// Checked when built, not when a field is assigned later: an assigned kind may be no kind at all,
// which CliConfigProcessor::process_config refuses. The kinds render themselves (get_value).
template <FlagEnumeration KEY_TYPE>
class CliConfigElement {
 public:
  using key_type = KEY_TYPE;

  static constexpr std::array<FieldDescription, 2> FIELDS{{
      {"type", "Type of the configuration provided to the client, option or argument"},
      {"key", ""},
  }};

  virtual ~CliConfigElement() = default;
  CliConfigElement(const CliConfigElement&) = default;
  CliConfigElement(CliConfigElement&&) = default;
  CliConfigElement& operator=(const CliConfigElement&) = default;
  CliConfigElement& operator=(CliConfigElement&&) = default;

  // The element as the command line takes it, an ordered list of texts.
  virtual std::vector<std::string> get_value() const = 0;
  // The kind the element holds now.
  CliConfigType get_type() const { return type_; }

  CliConfigType type() const { return type_; }
  KEY_TYPE key() const { return key_; }
  // Stored as they come, unchecked.
  void set_type(CliConfigType type) { type_ = type; }
  void set_key(KEY_TYPE key) { key_ = key; }

 protected:
  // Throws ValidationError when `type` is no kind or `key` no member of KEY_TYPE.
  CliConfigElement(CliConfigType type, KEY_TYPE key) : type_(type), key_(key) {
    check_member("type", type);
    check_member("key", key);
  }

  static std::string key_text(KEY_TYPE key) { return std::string(to_string(key)); }

 private:
  static void check_member(const char* field, auto value) {
    try {
      to_string(value);
    } catch (const std::invalid_argument& error) {
      throw ValidationError(field, error.what());
    }
  }

  CliConfigType type_;
  KEY_TYPE key_;
};

}  // namespace tresk
