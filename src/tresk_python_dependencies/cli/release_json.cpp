/*
 * Collects the groups in an ordered object, which keeps members in insertion order, and builds the
 * whole text before the file write starts.
 */
#include "tresk_python_dependencies/cli/release_json.hpp"

#include <nlohmann/json.hpp>

#include "tresk_python_dependencies/platform/files.hpp"

namespace tresk::cli {

std::string release_json_text(const PinnedGroups& groups) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, requirements] : groups) {
    object[name] = requirements;
  }
  // With nlohmann's default handler, invalid UTF-8 would make dump throw.
  return object.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

void write_release_json(const std::filesystem::path& path, const PinnedGroups& groups) {
  platform::write_text_file_atomically(path, release_json_text(groups));
}

}  // namespace tresk::cli
