#pragma once

#include <string_view>

namespace tresk {

// The pip-compile flags the system knows; each member's text (to_string) is the flag exactly as
// pip-compile's command line takes it. The flags that stand alone come first, those that take a
// value last.
enum class PipCompileSupportedConfig {
  QUIET,                 // "-q"
  NO_ANNOTATE,           // "--no-annotate"
  NO_HEADER,             // "--no-header"
  NO_EMIT_FIND_LINKS,    // "--no-emit-find-links"
  NO_EMIT_INDEX_URL,     // "--no-emit-index-url"
  NO_EMIT_OPTIONS,       // "--no-emit-options"
  NO_EMIT_TRUSTED_HOST,  // "--no-emit-trusted-host"
  STRIP_EXTRAS,          // "--strip-extras"
  OUTPUT_FILE,           // "--output-file"
  INDEX_URL,             // "--index-url"
  EXTRA_INDEX_URL,       // "--extra-index-url"
  TRUSTED_HOST,          // "--trusted-host"
};

// The flag text of a member. Throws std::invalid_argument for a value that is no member.
std::string_view to_string(PipCompileSupportedConfig flag);

}  // namespace tresk
