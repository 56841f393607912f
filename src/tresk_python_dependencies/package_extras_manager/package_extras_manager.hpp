#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tresk_python_dependencies/package_extras_manager/settings.hpp"
#include "tresk_python_dependencies/requirement_generator/generator_output.hpp"
#include "tresk_python_dependencies/requirement_generator/group_input.hpp"
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk {

// A condition that the extras manager relies on does not hold. It carries no message: the
// condition is the whole of it, and the operation that raised it says which one.
class AssertionError : public std::logic_error {
 public:
  AssertionError() : std::logic_error("") {}
};

// One fixed group of a release: its name and its root package strings.
struct ReleaseGroup {
  const char* name;
  std::vector<const char*> roots;
};

// Ties resolution, installation and grouping together, and holds the groups of a release.
//
// The defaults of the parameters are the settings of this process (settings()), bound when the
// program starts; an empty optional stands for that default.
class PackageExtrasManager {
 public:
  // The in-house distribution whose extras each become a release group of their own.
  static constexpr const char* EXTRAS_PACKAGE = "mardell-tresk-kobalt";
  // The fixed groups of a release, in release order; the extras groups follow them.
  static const std::vector<ReleaseGroup>& RELEASE_GROUPS();

  // Resolves `input_in_file_path` into `output_req_txt_path` / `output_txt_name` with
  // pip-compile, cleaned of "sklearn". Throws ExitRequest with pip-compile's status when it fails.
  static GeneratorOutput resolve_requirements(
      const std::optional<std::filesystem::path>& input_in_file_path = std::nullopt,
      const std::optional<std::filesystem::path>& output_req_txt_path = std::nullopt,
      const std::string& output_txt_name = std::string(DEFAULT_OUTPUT_TXT_NAME),
      const std::optional<std::vector<std::string>>& extras_list = std::nullopt,
      const std::optional<std::vector<std::string>>& trusted_domains = std::nullopt);

  // Installs the pinned file of `gen_output` into the served environment with pip.
  static void install_requirements(
      const GeneratorOutput& gen_output,
      const std::optional<std::vector<std::string>>& extras_list = std::nullopt,
      const std::optional<std::vector<std::string>>& trusted_domains = std::nullopt);

  // The fixed release groups, then one group per extra of the installed EXTRAS_PACKAGE, all
  // naming `resolved_txt` (which is not read here).
  static std::vector<GroupInput> release_groups(const std::filesystem::path& resolved_txt);

  // The groups cut from the installed distributions, less the packages of the exclude file when
  // one is given, pinned to the versions of their one requirements file, with one entry per
  // pinned package after them. Throws AssertionError unless the groups name exactly one file.
  static PinnedGroups process_groups(
      const std::vector<GroupInput>& groups,
      const std::optional<std::filesystem::path>& exclude_txt_path = std::nullopt);

  // The road of a setup script: resolve, install, and give the pinned release groups.
  static PinnedGroups generate_extras_to_setup(
      const std::optional<std::filesystem::path>& input_in_file_path = std::nullopt,
      const std::optional<std::filesystem::path>& output_req_txt_path = std::nullopt,
      const std::string& output_txt_name = std::string(DEFAULT_OUTPUT_TXT_NAME),
      const std::optional<std::filesystem::path>& exclude_txt_path = std::nullopt,
      const std::optional<std::vector<std::string>>& extras_list = std::nullopt,
      const std::optional<std::vector<std::string>>& trusted_domains = std::nullopt);

  // One group per extra of the installed distribution named like `requirement` (its own extras
  // do not count), named after the extra, with the package and that extra as its one root.
  // Empty, after a warning, when the distribution is not installed.
  static std::vector<GroupInput> compose_groups_from_req_extras(
      const std::string& requirement, const std::filesystem::path& req_file_path);
};

}  // namespace tresk
