/*
 * Builds and updates the settings of one resolution so that both paths pass through the same
 * normalization whether they come from the constructor or a setter. The name and the two lists are
 * moved in unchecked, and the pinned file's path is derived on request rather than stored.
 */
#include "tresk_python_dependencies/requirement_generator/generator_input.hpp"

#include <utility>

#include "tresk_python_dependencies/platform/paths.hpp"

namespace tresk {

GeneratorInput::GeneratorInput(const std::filesystem::path& input_path,
                               const std::filesystem::path& output_path, std::string txt_name,
                               std::vector<std::string> extras_list,
                               std::vector<std::string> trusted_domain_list)
    : input_path_(platform::normal_path(input_path)),
      output_path_(set_output_path(platform::normal_path(output_path))),
      txt_name_(std::move(txt_name)),
      extras_list_(std::move(extras_list)),
      trusted_domain_list_(std::move(trusted_domain_list)) {}

// Static because the constructor calls it while the members are still being built; it sees the
// path after normal_path, so emptiness is judged on the normal form.
std::filesystem::path GeneratorInput::set_output_path(const std::filesystem::path& output_path) {
  return output_path.empty() ? std::filesystem::path(".") : output_path;
}

std::filesystem::path GeneratorInput::txt_path() const {
  // The name is held as UTF-8 and converted explicitly, since a path built straight from a
  // std::string would be read in the native narrow encoding on Windows.
  return platform::join_paths(output_path_, platform::path_from_utf8(txt_name_));
}

void GeneratorInput::set_input_path(const std::filesystem::path& input_path) {
  input_path_ = platform::normal_path(input_path);
}

void GeneratorInput::assign_output_path(const std::filesystem::path& output_path) {
  output_path_ = set_output_path(platform::normal_path(output_path));
}

void GeneratorInput::set_txt_name(std::string txt_name) { txt_name_ = std::move(txt_name); }

void GeneratorInput::set_extras_list(std::vector<std::string> extras_list) {
  extras_list_ = std::move(extras_list);
}

void GeneratorInput::set_trusted_domain_list(std::vector<std::string> trusted_domain_list) {
  trusted_domain_list_ = std::move(trusted_domain_list);
}

}  // namespace tresk
