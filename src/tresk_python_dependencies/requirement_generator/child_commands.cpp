#include "tresk_python_dependencies/requirement_generator/child_commands.hpp"

#include <algorithm>

#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk {
namespace {

// Runs the module by the function that the interpreter's own -m calls, so that the module finds
// what -m gives it: sys.argv with the module's file first, the working folder first on sys.path
// (where -c puts ""), and the real __main__ as its namespace, holding none of the launcher's
// names. Hex travels unchanged through any environment, and os.fsdecode makes of the bytes what
// the interpreter makes of a command-line argument. Written for every Python 3; the variable is
// MODULE_ARGUMENTS_VARIABLE.
constexpr const char* kLauncher = R"python(import os, runpy, sys
module, *arguments = [os.fsdecode(bytes.fromhex(argument))
                      for argument in os.environ.pop("TRESK_CHILD_ARGUMENTS").split(",")]
sys.argv[:] = ["-m"] + arguments
if not getattr(sys.flags, "safe_path", False):
    sys.path[0] = os.getcwd()
del os, sys, arguments
globals().pop("runpy")._run_module_as_main(globals().pop("module"))
)python";

void append_hex(std::string& text, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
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

ChildCommand launched_module_command(const std::filesystem::path& interpreter,
                                     const std::string& module,
                                     const std::vector<std::string>& arguments) {
  std::string value;
  append_hex(value, module);
  for (const std::string& argument : arguments) {
    value += ',';
    append_hex(value, argument);
  }
  ChildCommand command;
  command.arguments = {platform::path_to_utf8(interpreter), "-c", kLauncher};
  command.environment_changes.emplace_back(MODULE_ARGUMENTS_VARIABLE, std::move(value));
  return command;
}

ChildCommand module_command(const std::filesystem::path& interpreter, const std::string& module,
                            const std::vector<std::string>& arguments) {
  if (std::any_of(arguments.begin(), arguments.end(),
                  [](const std::string& argument) { return has_user_information(argument); })) {
    return launched_module_command(interpreter, module, arguments);
  }
  ChildCommand command;
  command.arguments = {platform::path_to_utf8(interpreter), "-m", module};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  return command;
}

ChildCommand pip_compile_command(const std::filesystem::path& interpreter,
                                 const GeneratorInput& generator_input) {
  std::vector<std::string> arguments = {"compile"};
  const std::vector<std::string> config =
      RequirementGenerator::generated_pip_compile_config(generator_input);
  arguments.insert(arguments.end(), config.begin(), config.end());
  return module_command(interpreter, "piptools", arguments);
}

ChildCommand pip_install_command(const std::filesystem::path& interpreter,
                                 const std::filesystem::path& requirements_file_path,
                                 const std::vector<std::string>& extra_index_urls,
                                 const std::vector<std::string>& trusted_domains) {
  std::vector<std::string> arguments = {"install"};
  for (const std::string& url : extra_index_urls) {
    arguments.insert(arguments.end(), {"--extra-index-url", url});
  }
  for (const std::string& host : trusted_domains) {
    arguments.insert(arguments.end(), {"--trusted-host", host});
  }
  arguments.insert(arguments.end(), {"-r", platform::path_to_utf8(requirements_file_path)});
  return module_command(interpreter, "pip", arguments);
}

}  // namespace tresk
