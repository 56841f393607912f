#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

#include <algorithm>
#include <iostream>
#include <random>
#include <system_error>

#include "tresk_python_dependencies/diagnostics/logger.hpp"
#include "tresk_python_dependencies/environment/served_environment.hpp"
#include "tresk_python_dependencies/platform/files.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/platform/process.hpp"
#include "tresk_python_dependencies/requirement_generator/child_commands.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/pip_compile_config_processor.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/standards/requirements_file.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk {
namespace {

bool is_no_version_package(const std::string& name) {
  const auto& names = RequirementGenerator::NO_VERSION_PACKAGES;
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The whole text of a requirements file, read as UTF-8, which is what pip-compile writes on every
// platform. The requirement reader breaks it into lines as text mode and splitlines would.
std::string read_text(const std::filesystem::path& path) {
  return platform::read_file(path, "requirements file");
}

// The lines of a text as a file read in text mode gives them: every line end (LF, CR LF or a
// lone CR) becomes one LF and stays with its line; the last line may have none.
std::vector<std::string> text_mode_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t at = 0; at < text.size(); ++at) {
    const char character = text[at];
    if (character != '\r' && character != '\n') {
      line += character;
      continue;
    }
    if (character == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      ++at;
    }
    line += '\n';
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) {
    lines.push_back(std::move(line));
  }
  return lines;
}

// Python's line.split("==")[0]: a line without "==" is compared whole, its line end included.
std::string_view text_before_pin(std::string_view line) {
  return line.substr(0, line.find("=="));
}

}  // namespace

MissingVersionError::MissingVersionError(const std::string& key)
    : std::out_of_range("No pinned version for package \"" + key + "\""), key_(key) {}

std::vector<std::string> RequirementGenerator::read_requirements(
    const std::filesystem::path& requirements_path) {
  std::vector<std::string> requirements;
  for (const auto& requirement : standards::parse_requirements({read_text(requirements_path)})) {
    requirements.push_back(requirement.to_string());
  }
  return requirements;
}

VersionsMap RequirementGenerator::read_requirements_versions(
    const std::filesystem::path& requirements_file) {
  VersionsMap versions;
  for (const std::string& requirement : read_requirements(requirements_file)) {
    const size_t separator = requirement.find("==");
    if (separator == std::string::npos) {
      throw std::invalid_argument("Requirement " + requirement + " is not pinned");
    }
    // Cut at the first "==" only: pip-compile writes a root requirement's marker after the
    // version ("pywin32==306 ; sys_platform == \"win32\""), and the marker stays with the version.
    const Package package = Package::from_string(requirement.substr(0, separator));
    versions.insert_or_assign(package.name(), requirement.substr(separator + 2));
  }
  return versions;
}

std::vector<std::string> RequirementGenerator::generated_pip_compile_config(
    const GeneratorInput& generator_input) {
  using Flag = PipCompileSupportedConfig;
  PipCompileConfigProcessor::Config config;
  for (const Flag flag : {Flag::QUIET, Flag::NO_ANNOTATE, Flag::NO_HEADER, Flag::NO_EMIT_FIND_LINKS,
                          Flag::NO_EMIT_INDEX_URL, Flag::NO_EMIT_OPTIONS,
                          Flag::NO_EMIT_TRUSTED_HOST}) {
    config.emplace_back(std::in_place_type<PipCompilePropertyConfigElement>, flag);
  }
  // Built in place: GCC 12 warns wrongly of an uninitialized string when a temporary element is
  // moved into the variant.
  config.emplace_back(std::in_place_type<PipCompileArgumentConfigElement>, Flag::OUTPUT_FILE,
                      platform::path_to_utf8(generator_input.txt_path()));
  for (const std::string& url : generator_input.extras_list()) {
    config.emplace_back(std::in_place_type<PipCompileArgumentConfigElement>,
                        Flag::EXTRA_INDEX_URL, url);
  }
  for (const std::string& host : generator_input.trusted_domain_list()) {
    config.emplace_back(std::in_place_type<PipCompileArgumentConfigElement>, Flag::TRUSTED_HOST,
                        host);
  }
  std::vector<std::string> arguments = {platform::path_to_utf8(generator_input.input_path()),
                                        "--resolver=backtracking"};
  const std::vector<std::string> flags = PipCompileConfigProcessor().process_config(config);
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  return arguments;
}

GeneratorOutput RequirementGenerator::generate_requirement_file(
    const GeneratorInput& generator_input, std::ostream& out) {
  const std::filesystem::path root_file = generator_input.input_path();
  const std::filesystem::path pinned_file = generator_input.txt_path();
  diagnostics::log_debug("Requirement generation starts.");
  const ChildCommand command =
      pip_compile_command(environment::served_interpreter(), generator_input);
  platform::ProcessOptions options;
  options.environment_changes = command.environment_changes;
  // pip-compile speaks to the user on this process's own streams, as it would in-process.
  const platform::ProcessResult result = platform::run_process(command.arguments, options);
  if (!result.succeeded()) {
    const ExitRequest request("pip-compile", result.exit_code, result.signal);
    diagnostics::log_error(
        "An error happened processing the input .in file " + platform::path_to_utf8(root_file),
        request);
    throw request;
  }
  remove_entries_from_file(pinned_file, {"sklearn"}, out);
  return GeneratorOutput(root_file, pinned_file, read_requirements_versions(pinned_file));
}

void RequirementGenerator::remove_entries_from_file(
    const std::filesystem::path& file_path, const std::vector<std::string>& entries_to_remove,
    std::ostream& out) {
  if (entries_to_remove.empty()) {
    return;
  }
  try {
    std::string kept;
    for (const std::string& line : text_mode_lines(read_text(file_path))) {
      const auto before_pin = text_before_pin(line);
      if (std::find(entries_to_remove.begin(), entries_to_remove.end(), before_pin) ==
          entries_to_remove.end()) {
        kept += line;
      }
    }
    platform::write_text_file_atomically(file_path, kept);
  } catch (const std::filesystem::filesystem_error&) {
    // A clean-up that cannot be done is reported and passed over: the resolution stands, and
    // the file is read as it is.
    out << "Oops! something error" << std::endl;
  }
}

void RequirementGenerator::install_requirements(const std::filesystem::path& requirements_file_path,
                                                const std::vector<std::string>& extra_index_urls,
                                                const std::vector<std::string>& trusted_domains) {
  const ChildCommand command = pip_install_command(
      environment::served_interpreter(), requirements_file_path, extra_index_urls, trusted_domains);
  platform::ProcessOptions options;
  options.standard_output = platform::OutputMode::kDiscard;
  options.standard_error = platform::OutputMode::kDiscard;
  options.environment_changes = command.environment_changes;
  if (!platform::run_process(command.arguments, options).succeeded()) {
    throw InstallationError();
  }
}

PinnedGroups RequirementGenerator::generate_pinned_versions_groups(
    const VersionsMap& versions_map, const GroupRequirements& groups,
    bool include_individual_packages) {
  PinnedGroups pinned;
  for (const auto& [group, requirements] : groups) {
    std::vector<std::string> pinned_requirements;
    for (const std::string& requirement : requirements) {
      const Package package = Package::from_string(requirement);
      if (is_no_version_package(package.name())) {
        continue;
      }
      // The lookup lower-cases the group's name, never the map's keys.
      const std::string key = standards::python_lower(package.name());
      const auto version = versions_map.find(key);
      if (version == versions_map.end()) {
        throw MissingVersionError(key);
      }
      pinned_requirements.push_back(package.to_string() + "==" + version->second);
    }
    pinned.insert_or_assign(group, std::move(pinned_requirements));
  }
  if (include_individual_packages) {
    for (const auto& [name, version] : versions_map) {
      if (!is_no_version_package(name)) {
        pinned.insert_or_assign(name, std::vector<std::string>{name + "==" + version});
      }
    }
  }
  return pinned;
}

}  // namespace tresk
