#pragma once

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_config_processor.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/pip_compile_argument_config_element.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/pip_compile_property_config_element.hpp"

namespace tresk {

// The flag part of pip-compile's argument list, from its elements.
class PipCompileConfigProcessor
    : public CliConfigProcessor<PipCompilePropertyConfigElement, PipCompileArgumentConfigElement> {
};

}  // namespace tresk
