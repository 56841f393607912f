#pragma once

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_option_config_element.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace tresk {

// A pip-compile flag that stands alone ("-q").
class PipCompilePropertyConfigElement : public CliOptionConfigElement<PipCompileSupportedConfig> {
 public:
  using CliOptionConfigElement::CliOptionConfigElement;
};

}  // namespace tresk
