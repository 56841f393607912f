#pragma once

#include <concepts>
#include <exception>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_argument_config_element.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_option_config_element.hpp"

namespace tresk {

// process_config met an element whose kind is neither OPTION nor ARGUMENT. Like Python's bare
// Exception() it carries no message: what() is empty.
class UnknownConfigTypeError : public std::exception {
 public:
  const char* what() const noexcept override { return ""; }
};

// Turns command-line elements into the argument texts of a tool, flags that stand alone first.
// PROPERTY is the option element type, ARGUMENT the argument element type (not the kind of that
// name). Keeps no state: process_config is static, and a call through an instance is the same
// call.
template <class PROPERTY, class ARGUMENT>
  requires std::derived_from<PROPERTY, CliOptionConfigElement<typename PROPERTY::key_type>> &&
           std::derived_from<ARGUMENT, CliArgumentConfigElement<typename ARGUMENT::key_type>>
class CliConfigProcessor {
 public:
  using Element = std::variant<PROPERTY, ARGUMENT>;
  using Config = std::vector<Element>;

  // The texts of every element of kind OPTION, in input order, then those of every element of
  // kind ARGUMENT, in input order; each element renders as its own type does, whatever kind it
  // is filed under. Every kind is looked at before anything is rendered, so an element of no
  // kind throws UnknownConfigTypeError and nothing is rendered.
  static std::vector<std::string> process_config(const Config& config) {
    std::vector<const Element*> options;
    std::vector<const Element*> arguments;
    for (const Element& element : config) {
      const CliConfigType type =
          std::visit([](const auto& alternative) { return alternative.type(); }, element);
      if (type == CliConfigType::OPTION) {
        options.push_back(&element);
      } else if (type == CliConfigType::ARGUMENT) {
        arguments.push_back(&element);
      } else {
        throw UnknownConfigTypeError();
      }
    }
    std::vector<std::string> result;
    for (const auto* filed : {&options, &arguments}) {
      for (const Element* element : *filed) {
        std::vector<std::string> texts =
            std::visit([](const auto& alternative) { return alternative.get_value(); }, *element);
        result.insert(result.end(), std::make_move_iterator(texts.begin()),
                      std::make_move_iterator(texts.end()));
      }
    }
    return result;
  }
};

}  // namespace tresk
