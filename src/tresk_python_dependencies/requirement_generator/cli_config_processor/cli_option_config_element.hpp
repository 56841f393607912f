#pragma once

#include <string>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace tresk {

// A flag that stands alone, of kind OPTION unless another kind is given.
template <FlagEnumeration KEY_TYPE>
class CliOptionConfigElement : public CliConfigElement<KEY_TYPE> {
 public:
  // Throws ValidationError when `key` or `type` is no member of its enumeration.
  explicit CliOptionConfigElement(KEY_TYPE key, CliConfigType type = CliConfigType::OPTION)
      : CliConfigElement<KEY_TYPE>(type, key) {}

  // One text, the flag, whatever kind the element holds.
  std::vector<std::string> get_value() const override { return {this->key_text(this->key())}; }
};

}  // namespace tresk
