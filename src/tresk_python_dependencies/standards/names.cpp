/*
 * Normalizes a name by lowering it and then copying it while squeezing separator runs.
 */
#include "tresk_python_dependencies/standards/names.hpp"

#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::standards {

std::string canonicalize_name(std::string_view name) {
  const std::string lowered = python_lower(name);
  std::string canonical;
  canonical.reserve(lowered.size());
  for (const char c : lowered) {
    const bool separator = c == '-' || c == '_' || c == '.';
    if (!separator) {
      canonical += c;
    } else if (canonical.empty() || canonical.back() != '-') {
      canonical += '-';
    }
  }
  return canonical;
}

}  // namespace tresk::standards
