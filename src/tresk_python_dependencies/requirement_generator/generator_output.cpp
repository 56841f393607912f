/*
 * Holds the outcome of a resolution, normalizing both paths on construction and on every later
 * change, so readers need not do it again.
 */
#include "tresk_python_dependencies/requirement_generator/generator_output.hpp"

#include <utility>

#include "tresk_python_dependencies/platform/paths.hpp"

namespace tresk {

GeneratorOutput::GeneratorOutput(const std::filesystem::path& input_path,
                                 const std::filesystem::path& txt_path,
                                 VersionsMap reqs_versions_map)
    : input_path_(platform::normal_path(input_path)),
      txt_path_(platform::normal_path(txt_path)),
      reqs_versions_map_(std::move(reqs_versions_map)) {}

void GeneratorOutput::set_input_path(const std::filesystem::path& input_path) {
  input_path_ = platform::normal_path(input_path);
}

void GeneratorOutput::set_txt_path(const std::filesystem::path& txt_path) {
  txt_path_ = platform::normal_path(txt_path);
}

// Replaces the whole map rather than merging into it; a reference obtained earlier from
// reqs_versions_map() then shows the new content.
void GeneratorOutput::set_reqs_versions_map(VersionsMap reqs_versions_map) {
  reqs_versions_map_ = std::move(reqs_versions_map);
}

}  // namespace tresk
