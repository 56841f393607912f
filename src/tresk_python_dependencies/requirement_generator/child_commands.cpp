/*
 * Builds the command lines and environment changes for running pip-compile and pip install as
 * child processes; nothing is started here. Both builders follow one rule for extra index URLs: if
 * one of them carries user information, the whole list travels in an environment variable,
 * otherwise it stays on the command line. The URL test and the variable's value are shared, so the
 * two commands cannot differ in how they decide.
 */
#include "tresk_python_dependencies/requirement_generator/child_commands.hpp"

#include <algorithm>

#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk {
namespace {

// One match is enough to move the whole list, which keeps the URLs together in their given order.
// An empty list gives false, so no variable is set for it.
bool any_has_user_information(const std::vector<std::string>& urls) {
  return std::any_of(urls.begin(), urls.end(),
                     [](const std::string& url) { return has_user_information(url); });
}

// PIP_EXTRA_INDEX_URL with the URLs after what it holds here, so that the order is the one that
// this value and a command line would give together.
ChildCommand::EnvironmentChange extra_index_urls_variable(const std::vector<std::string>& urls) {
  // An unset variable and an empty one both start as "", and the check in the loop then leaves out
  // the leading space. With "A" inherited and B, C given, the value becomes "A B C".
  std::string value = platform::get_environment(EXTRA_INDEX_URL_VARIABLE).value_or("");
  for (const std::string& url : urls) {
    if (!value.empty()) {
      value += ' ';
    }
    value += url;
  }
  return {EXTRA_INDEX_URL_VARIABLE, value};
}

}  // namespace

bool has_user_information(std::string_view url) {
  // The authority follows the scheme's "://" only when that comes before any "/", "?" or "#"
  // (a later one belongs to the path or the query), or follows a leading "//" without scheme.
  const size_t scheme_end = url.find("://");
  size_t authority_start = 0;
  if (scheme_end != std::string_view::npos && url.find_first_of("/?#") > scheme_end) {
    authority_start = scheme_end + 3;
  } else if (url.starts_with("//")) {
    authority_start = 2;
  }
  // With no delimiter this is npos, and substr then cuts the overlong count at the end of the URL.
  const size_t authority_end = url.find_first_of("/?#", authority_start);
  return url.substr(authority_start, authority_end - authority_start).find('@') !=
         std::string_view::npos;
}

ChildCommand pip_compile_command(const std::filesystem::path& interpreter,
                                 const GeneratorInput& generator_input) {
  ChildCommand command;
  command.arguments = {platform::path_to_utf8(interpreter), "-m", "piptools", "compile"};
  std::vector<std::string> config;
  if (any_has_user_information(generator_input.extras_list())) {
    command.environment_changes.push_back(
        extra_index_urls_variable(generator_input.extras_list()));
    // The flags come from a copy whose extra URLs are emptied, so that the generator has none to
    // put on the command line; the caller's input stays unchanged.
    GeneratorInput without_extras = generator_input;
    without_extras.set_extras_list({});
    config = RequirementGenerator::generated_pip_compile_config(without_extras);
  } else {
    config = RequirementGenerator::generated_pip_compile_config(generator_input);
  }
  command.arguments.insert(command.arguments.end(), config.begin(), config.end());
  return command;
}

ChildCommand pip_install_command(const std::filesystem::path& interpreter,
                                 const std::filesystem::path& requirements_file_path,
                                 const std::vector<std::string>& extra_index_urls,
                                 const std::vector<std::string>& trusted_domains) {
  ChildCommand command;
  command.arguments = {platform::path_to_utf8(interpreter), "-m", "pip", "install"};
  if (any_has_user_information(extra_index_urls)) {
    command.environment_changes.push_back(extra_index_urls_variable(extra_index_urls));
  } else {
    for (const std::string& url : extra_index_urls) {
      command.arguments.insert(command.arguments.end(), {"--extra-index-url", url});
    }
  }
  // Hosts stay on the command line in both cases, since only the URLs can carry user information.
  for (const std::string& host : trusted_domains) {
    command.arguments.insert(command.arguments.end(), {"--trusted-host", host});
  }
  command.arguments.insert(command.arguments.end(),
                           {"-r", platform::path_to_utf8(requirements_file_path)});
  return command;
}

}  // namespace tresk
