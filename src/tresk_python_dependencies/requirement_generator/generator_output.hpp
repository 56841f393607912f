#pragma once

#include <array>
#include <filesystem>

#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"
#include "tresk_python_dependencies/requirement_generator/validated_record.hpp"

namespace tresk {

// The result of one resolution: the root requirements file, the pinned requirements file and
// the versions read from it. Paths are held in normal form (platform::normal_path); the versions
// map is kept as given.
class GeneratorOutput {
 public:
  static constexpr std::array<FieldDescription, 3> FIELDS{{
      {"input_path", "Reference to the req.in file"},
      {"txt_path", "Reference to the generated req.txt file"},
      {"reqs_versions_map", "Computed requirements entries"},
  }};

  GeneratorOutput(const std::filesystem::path& input_path, const std::filesystem::path& txt_path,
                  VersionsMap reqs_versions_map);

  const std::filesystem::path& input_path() const { return input_path_; }
  const std::filesystem::path& txt_path() const { return txt_path_; }
  const VersionsMap& reqs_versions_map() const { return reqs_versions_map_; }

  void set_input_path(const std::filesystem::path& input_path);
  void set_txt_path(const std::filesystem::path& txt_path);
  void set_reqs_versions_map(VersionsMap reqs_versions_map);

 private:
  std::filesystem::path input_path_;
  std::filesystem::path txt_path_;
  VersionsMap reqs_versions_map_;
};

}  // namespace tresk
