/*
 * Gives the command-line spelling of each pip-compile flag. The config elements use this lookup
 * twice: their constructor calls it to check that a key is a real member, and rendering calls it
 * to get the text placed in the argument list.
 */
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_config_type.hpp"

namespace tresk {

// The views point at string literals, so they stay valid for the whole run.
std::string_view to_string(PipCompileSupportedConfig flag) {
  // No default: the compiler then names a member left out here.
  switch (flag) {
    case PipCompileSupportedConfig::QUIET:
      return "-q";
    case PipCompileSupportedConfig::NO_ANNOTATE:
      return "--no-annotate";
    case PipCompileSupportedConfig::NO_HEADER:
      return "--no-header";
    case PipCompileSupportedConfig::NO_EMIT_FIND_LINKS:
      return "--no-emit-find-links";
    case PipCompileSupportedConfig::NO_EMIT_INDEX_URL:
      return "--no-emit-index-url";
    case PipCompileSupportedConfig::NO_EMIT_OPTIONS:
      return "--no-emit-options";
    case PipCompileSupportedConfig::NO_EMIT_TRUSTED_HOST:
      return "--no-emit-trusted-host";
    case PipCompileSupportedConfig::STRIP_EXTRAS:
      return "--strip-extras";
    case PipCompileSupportedConfig::OUTPUT_FILE:
      return "--output-file";
    case PipCompileSupportedConfig::INDEX_URL:
      return "--index-url";
    case PipCompileSupportedConfig::EXTRA_INDEX_URL:
      return "--extra-index-url";
    case PipCompileSupportedConfig::TRUSTED_HOST:
      return "--trusted-host";
  }
  // Reached only by a value cast from a number: 12, one past the last member, ends in "found 12".
  // The element constructor turns this exception into a ValidationError.
  throw not_a_member("PipCompileSupportedConfig", flag);
}

}  // namespace tresk
