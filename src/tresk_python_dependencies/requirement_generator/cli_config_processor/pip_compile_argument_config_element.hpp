#pragma once

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_argument_config_element.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace tresk {

// A pip-compile flag followed by one value ("--output-file" and a path, as two items).
class PipCompileArgumentConfigElement
    : public CliArgumentConfigElement<PipCompileSupportedConfig> {
 public:
  using CliArgumentConfigElement::CliArgumentConfigElement;
};

}  // namespace tresk
