#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace tresk {

// A flag followed by one value, of kind ARGUMENT unless another kind is given.
template <FlagEnumeration KEY_TYPE>
class CliArgumentConfigElement : public CliConfigElement<KEY_TYPE> {
 public:
  static constexpr std::array<FieldDescription, 3> FIELDS{{
      CliConfigElement<KEY_TYPE>::FIELDS[0],
      CliConfigElement<KEY_TYPE>::FIELDS[1],
      {"value", "Value for the argument."},
  }};

  // Throws ValidationError when `key` or `type` is no member of its enumeration.
  CliArgumentConfigElement(KEY_TYPE key, std::string value,
                           CliConfigType type = CliConfigType::ARGUMENT)
      : CliConfigElement<KEY_TYPE>(type, key), value_(std::move(value)) {}

  // Two items, the flag and then the value unchanged (an empty value stays an empty item),
  // whatever kind the element holds.
  std::vector<std::string> get_value() const override {
    return {this->key_text(this->key()), value_};
  }

  const std::string& value() const { return value_; }
  void set_value(std::string value) { value_ = std::move(value); }

 private:
  std::string value_;
};

}  // namespace tresk
