#pragma once

#include <tsl/ordered_map.h>

#include <filesystem>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/exit_request.hpp"
#include "tresk_python_dependencies/requirement_generator/generator_input.hpp"

namespace tresk {

// Base package name to pinned version, in the order the names first appear in the file.
using VersionsMap = tsl::ordered_map<std::string, std::string>;
// Group name to its requirement strings (package text forms), in depth order.
using GroupRequirements = tsl::ordered_map<std::string, std::vector<std::string>>;
// Group name, then each pinned package's name, to its pinned requirement texts ("name==version").
using PinnedGroups = tsl::ordered_map<std::string, std::vector<std::string>>;

// A group requirement whose name has no pinned version; `key()` is the name looked up.
class MissingVersionError : public std::out_of_range {
 public:
  explicit MissingVersionError(const std::string& key);
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

class GeneratorOutput;

// pip ended with a status other than 0 while it installed a requirements file.
class InstallationError : public std::runtime_error {
 public:
  InstallationError() : std::runtime_error("Error installing dependencies") {}
};

// Resolves requirements and pins groups to the resolved versions.
class RequirementGenerator {
 public:
  // pip-compile's arguments for one resolution, without the program: the root file,
  // "--resolver=backtracking", the seven flags that keep the output to pinned lines, the output
  // file, then each extra index URL and each trusted host behind its flag.
  static std::vector<std::string> generated_pip_compile_config(
      const GeneratorInput& generator_input);

  // Resolves the root file into the pinned file with pip-compile, run by the served interpreter,
  // drops the "sklearn" lines from it and reads its versions back. Throws ExitRequest, carrying
  // pip-compile's status, when pip-compile fails; platform::ProcessStartError when it cannot be
  // started. `out` gets what the clean-up reports.
  static GeneratorOutput generate_requirement_file(const GeneratorInput& generator_input,
                                                   std::ostream& out = std::cout);

  // Rewrites the file without the lines whose text before the first "==" is one of the entries
  // (a line without "==" is compared whole, its line end included). A file-system failure is
  // reported on `out` as "Oops! something error" and passed over; the file is then as it was.
  static void remove_entries_from_file(const std::filesystem::path& file_path,
                                       const std::vector<std::string>& entries_to_remove,
                                       std::ostream& out = std::cout);

  // Installs the requirements file with pip, run by the served interpreter, its output
  // discarded. Throws InstallationError when pip fails; platform::ProcessStartError when it
  // cannot be started.
  static void install_requirements(const std::filesystem::path& requirements_file_path,
                                   const std::vector<std::string>& extra_index_urls = {},
                                   const std::vector<std::string>& trusted_domains = {});

  // Names that are never pinned: left out of the groups and given no entry of their own.
  static inline const std::vector<std::string> NO_VERSION_PACKAGES = {"setuptools"};

  // The requirements of a requirements file, each in its standard text form, in file order.
  static std::vector<std::string> read_requirements(const std::filesystem::path& requirements_path);

  // The pinned version of each requirement of the file, keyed by base package name. Throws
  // std::invalid_argument for a requirement that is not pinned with "==".
  static VersionsMap read_requirements_versions(const std::filesystem::path& requirements_file);

  // Each group with its requirements pinned to `versions_map`, then (when asked) one entry per
  // pinned package. Throws MissingVersionError when a group requirement has no version.
  static PinnedGroups generate_pinned_versions_groups(const VersionsMap& versions_map,
                                                      const GroupRequirements& groups,
                                                      bool include_individual_packages = true);
};

}  // namespace tresk

// Last: the result record uses VersionsMap from above, and every user of
// generate_requirement_file needs the whole record.
#include "tresk_python_dependencies/requirement_generator/generator_output.hpp"
