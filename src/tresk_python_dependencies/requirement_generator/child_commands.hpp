#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/generator_input.hpp"

namespace tresk {

// The variable in which pip and pip-compile read extra index URLs, whitespace-separated, before
// those of their command line.
inline constexpr const char* EXTRA_INDEX_URL_VARIABLE = "PIP_EXTRA_INDEX_URL";

// One child process to run: its command line (the program first) and how the environment it
// inherits is changed.
struct ChildCommand {
  using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

  std::vector<std::string> arguments;
  std::vector<EnvironmentChange> environment_changes;
};

// Whether the URL names a user (and so, most likely, a password) before its host.
bool has_user_information(std::string_view url);

// `<interpreter> -m piptools compile` and RequirementGenerator::generated_pip_compile_config.
// When an extra index URL carries user information, the extra index URLs go to
// PIP_EXTRA_INDEX_URL instead, after the value it has in this process: any local user can read a
// command line, only the same user an environment.
ChildCommand pip_compile_command(const std::filesystem::path& interpreter,
                                 const GeneratorInput& generator_input);

// `<interpreter> -m pip install`, the extra index URLs and trusted hosts behind their flags, then
// "-r" and the file; the extra index URLs handed over as pip_compile_command hands them.
ChildCommand pip_install_command(const std::filesystem::path& interpreter,
                                 const std::filesystem::path& requirements_file_path,
                                 const std::vector<std::string>& extra_index_urls,
                                 const std::vector<std::string>& trusted_domains);

}  // namespace tresk
