#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/generator_input.hpp"

namespace tresk {

// The variable in which the launcher of launched_module_command finds the module and its
// arguments: the hex of each one's UTF-8 bytes, joined by ",".
inline constexpr const char* MODULE_ARGUMENTS_VARIABLE = "TRESK_CHILD_ARGUMENTS";

// One child process to run: its command line (the program first) and how the environment it
// inherits is changed.
struct ChildCommand {
  using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

  std::vector<std::string> arguments;
  std::vector<EnvironmentChange> environment_changes;
};

// Whether the URL names a user (and so, most likely, a password) before its host.
bool has_user_information(std::string_view url);

// `<interpreter> -c <launcher>`, which runs `module` with `arguments` as `<interpreter> -m module
// arguments...` would run it (the same sys.argv, sys.path, __main__, exit status, streams and
// signals), the arguments reaching it in MODULE_ARGUMENTS_VARIABLE. Any local user can read a
// command line, only the same user an environment; the launcher removes the variable before the
// module runs, so that none of the module's own children inherits it.
ChildCommand launched_module_command(const std::filesystem::path& interpreter,
                                     const std::string& module,
                                     const std::vector<std::string>& arguments);

// `<interpreter> -m module arguments...`, or launched_module_command when an argument carries
// user information. Without a secret to keep, the command line stays the one a user would type,
// which the process list shows whole.
ChildCommand module_command(const std::filesystem::path& interpreter, const std::string& module,
                            const std::vector<std::string>& arguments);

// `piptools compile` with RequirementGenerator::generated_pip_compile_config, by module_command.
ChildCommand pip_compile_command(const std::filesystem::path& interpreter,
                                 const GeneratorInput& generator_input);

// `pip install`, the extra index URLs and trusted hosts behind their flags, then "-r" and the
// file, by module_command.
ChildCommand pip_install_command(const std::filesystem::path& interpreter,
                                 const std::filesystem::path& requirements_file_path,
                                 const std::vector<std::string>& extra_index_urls,
                                 const std::vector<std::string>& trusted_domains);

}  // namespace tresk
