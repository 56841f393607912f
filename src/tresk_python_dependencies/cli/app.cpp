#include "tresk_python_dependencies/cli/app.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tresk_python_dependencies/cli/commands.hpp"
#include "tresk_python_dependencies/cli/failures.hpp"
#include "tresk_python_dependencies/package_extras_manager/settings.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::cli {
namespace {

// The line breaks inside these texts are part of the help as shown.
constexpr const char* kResolveHelp =
    "Resolves the complete list of dependencies from a `requirements.in` file\n"
    "containing only root-level dependencies.";
constexpr const char* kGroupsHelp =
    "Groups installed requirements in several groups given as sets of\n"
    "root-requirements.\n"
    "\n"
    "Provides several options to help visualise and debug the algorithm generating groups";
constexpr const char* kReleaseHelp =
    "Runs the group process in release mode, generating the same groups expected in a given "
    "release.";

// Shows no default value, whatever an option holds: the defaults of the index URLs carry the
// private index's credentials, and a help text is often pasted into tickets and chats.
class HelpWithoutDefaults : public CLI::Formatter {
 public:
  // CLI11 writes a negated flag's value after its name ("--no-install{false}").
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, is_positional);
    // Removes each brace group, so "--no-install{false}" becomes "--no-install". The search
    // resumes at the position of the cut, where the following text has moved up; a brace that is
    // never closed takes the rest of the name with it.
    for (size_t open = name.find('{'); open != std::string::npos; open = name.find('{', open)) {
      const size_t close = name.find('}', open);
      name.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    return name;
  }

  // The command's description stands apart from the usage line below it.
  std::string make_description(const CLI::App* app) const override {
    const std::string description = CLI::Formatter::make_description(app);
    // An absent description stays empty instead of becoming a blank line.
    return description.empty() ? description : description + "\n";
  }

  // Columns are padded with blanks even where nothing follows; no line ends in one here.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    const std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    std::string text;
    size_t start = 0;
    while (start < help.size()) {
      size_t end = help.find('\n', start);
      const bool has_end = end != std::string::npos;
      if (!has_end) {
        end = help.size();
      }
      // Searches backwards from the line's end for its last character that is not a blank. For "ab
      // " starting at 0 this finds 1 and two characters are kept. On a later line that is empty or
      // all blanks, the search runs back past `start` to the previous line break, and nothing is
      // copied.
      const size_t last = help.find_last_not_of(' ', end == 0 ? 0 : end - 1);
      text.append(help, start, last == std::string::npos || last < start ? 0 : last + 1 - start);
      // Text that does not end in a line break does not gain one.
      if (has_end) {
        text += '\n';
      }
      start = end + 1;
    }
    return text;
  }

  // Built from its parts instead of extending the base class's text, because that text includes
  // the default value. Other details the base class would add, such as an environment variable's
  // name, are left out with it.
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string text;
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) {
      text += " " + get_label(option->get_type_name());
    }
    // This limit is the one CLI11 gives to options bound to a vector, so the dots mark those that
    // may be repeated.
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) {
      text += " ...";
    }
    if (option->get_required()) {
      text += " " + get_label("REQUIRED");
    }
    return text;
  }
};

// The invalid-value error of a command, shown the way the parser shows its own.
class InvalidValueError : public CLI::ParseError {
 public:
  // Carries CLI11's validation status, 105, so a value rejected by a command exits like one
  // rejected by the parser.
  explicit InvalidValueError(const std::string& message)
      : CLI::ParseError("InvalidValueError", "Invalid value: " + message,
                        CLI::ExitCodes::ValidationError) {}
};

// Values as parsed, before the defaults that the commands fill in.
struct ParsedValues {
  // Optional, so that an omitted argument can be told from a given one. The defaults come from
  // settings(), which is called only once a command runs; help and usage errors do not depend on
  // it.
  std::optional<std::string> requirements_in;
  std::optional<std::string> resolved_out;
  std::vector<std::string> extra_index_urls;
  std::vector<std::string> trusted_domains;
  bool install = false;

  // Bound by both `groups` and `release`, as is excluded_packages_path. Sharing is possible
  // because exactly one command is accepted per run.
  std::string resolved_reqs_path;
  std::vector<std::string> groups;
  std::vector<std::string> extract_extras;
  bool release = false;
  std::optional<std::string> excluded_packages_path;
  bool graph = false;
  std::optional<int> depth;

  std::string release_out;
};

// One value per occurrence: without this a repeatable option would also take the positional
// argument that follows it.
CLI::Option* repeatable(CLI::Option* option) { return option->allow_extra_args(false); }

// Keeps "not given" as nullopt, so that callers can apply value_or or pass the absence on.
std::optional<std::filesystem::path> optional_path(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  return platform::path_from_utf8(*text);
}

// The name that usage lines show: the program's file name, without the ".exe" of Windows.
std::string program_name(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return "tresk-python-dependencies";
  }
  std::string name = final_name(platform::path_from_utf8(arguments.front()));
  // The length test leaves a file named just ".exe" alone, where cutting would give an empty name.
  // The comparison is by exact case: "tool.exe" becomes "tool", "TOOL.EXE" stays.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
    name.resize(name.size() - 4);
  }
  return name;
}

// Passes every write straight on to the buffer that a stream had, and remembers the first that
// failed with its reason. The reason must be taken at once: a stream that failed writes nothing
// more, and errno read at the end could have been set by anything since.
class WriteCheck : public std::streambuf {
 public:
  explicit WriteCheck(std::ostream& stream) : stream_(stream), target_(stream.rdbuf()) {
    if (target_ != nullptr) {
      stream_.rdbuf(this);
    }
  }
  ~WriteCheck() override {
    if (target_ != nullptr) {
      const std::ios_base::iostate state = stream_.rdstate();
      stream_.rdbuf(target_);
      stream_.setstate(state);
    }
  }
  WriteCheck(const WriteCheck&) = delete;
  WriteCheck& operator=(const WriteCheck&) = delete;

  bool failed() const { return failed_; }
  // What the system said of the failed write, empty when it said nothing.
  const std::string& reason() const { return reason_; }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
    }
    errno = 0;
    const int_type written = target_->sputc(traits_type::to_char_type(character));
    if (traits_type::eq_int_type(written, traits_type::eof())) {
      note_failure();
    }
    return written;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    errno = 0;
    const std::streamsize written = target_->sputn(text, count);
    if (written != count) {
      note_failure();
    }
    return written;
  }

  int sync() override {
    errno = 0;
    const int result = target_->pubsync();
    if (result != 0) {
      note_failure();
    }
    return result;
  }

 private:
  void note_failure() {
    const int error = errno;
    if (!failed_ && error != 0) {
      reason_ = std::error_code(error, std::generic_category()).message();
    }
    failed_ = true;
  }

  std::ostream& stream_;
  std::streambuf* target_;
  bool failed_ = false;
  std::string reason_;
};

struct Commands {
  CLI::App* resolve;
  CLI::App* groups;
  CLI::App* release;
};

// The three commands, in this order, with their parameters bound to `values`.
Commands add_commands(CLI::App& app, ParsedValues& values) {
  CLI::App* resolve = app.add_subcommand("resolve", kResolveHelp);
  resolve->add_option("requirements_in", values.requirements_in)->type_name("PATH");
  resolve->add_option("resolved_out", values.resolved_out)->type_name("PATH");
  repeatable(resolve->add_option("-i,--index", values.extra_index_urls))->type_name("TEXT");
  repeatable(resolve->add_option("-d,--trusted-domain", values.trusted_domains))
      ->type_name("TEXT");
  resolve->add_flag("--install,!--no-install", values.install);

  CLI::App* groups = app.add_subcommand("groups", kGroupsHelp);
  groups
      ->add_option("resolved_reqs_path", values.resolved_reqs_path,
                   "Requirement file pinning all possible dependencies, output of the `resolve` "
                   "command.")
      ->required()
      ->type_name("PATH");
  repeatable(groups->add_option(
                 "-g,--group", values.groups,
                 "Named group of root requirements, following the format "
                 "'<name>:<req1>,<req2>,<...>'"))
      ->type_name("TEXT");
  repeatable(groups->add_option(
                 "-e,--extract-extras", values.extract_extras,
                 "List of packages to extract groups from, using the name of their "
                 "extra-requirements."))
      ->type_name("TEXT");
  groups->add_flag("--release", values.release,
                   "Uses the groups configured for release. Overrides the -g, -e and -x options.");
  groups
      ->add_option("-x,--exclude", values.excluded_packages_path,
                   "Path to a text file containing the name of packages to exclude when "
                   "generating groups.")
      ->type_name("PATH");
  groups->add_flag("--graph", values.graph);
  // Read as Python's int() reads a text ("010" is 10, " 3 " is 3), not as strtol does. A number
  // beyond int stands for as many levels; the nearest end of int has the same effect: more levels
  // than any map holds, or, below zero, a cut that leaves none.
  groups
      ->add_option("-d,--depth",
                   [&values](const CLI::results_t& results) {
                     values.depth = standards::python_int(results.front());
                     return values.depth.has_value();
                   })
      ->type_name("INTEGER");

  CLI::App* release_command = app.add_subcommand("release", kReleaseHelp);
  release_command->add_option("resolved_reqs_path", values.resolved_reqs_path)
      ->required()
      ->type_name("PATH");
  release_command->add_option("release_out", values.release_out)->required()->type_name("PATH");
  release_command->add_option("-x,--exclude", values.excluded_packages_path)->type_name("PATH");
  return {resolve, groups, release_command};
}

// Runs the command that was chosen, its parameters' defaults filled in.
void run_command(const Commands& commands, const ParsedValues& values, FailureReport& report,
                 std::ostream& out) {
  if (commands.resolve->parsed()) {
    const Settings& defaults = settings();
    report.hide_urls(defaults.DEFAULT_EXTRAS_PYPI);
    report.hide_urls(values.extra_index_urls);
    ResolveParameters parameters;
    parameters.requirements_in =
        optional_path(values.requirements_in).value_or(defaults.RUNTIME_REQUIREMENTS);
    parameters.resolved_out =
        optional_path(values.resolved_out).value_or(std::filesystem::path("resolved.txt"));
    parameters.extra_index_urls = values.extra_index_urls;
    parameters.trusted_domains = values.trusted_domains;
    parameters.install = values.install;
    resolve_dependencies(parameters, out);
  } else if (commands.groups->parsed()) {
    GroupsParameters parameters;
    parameters.resolved_reqs_path = platform::path_from_utf8(values.resolved_reqs_path);
    parameters.groups = values.groups;
    parameters.extract_extras = values.extract_extras;
    parameters.release = values.release;
    parameters.excluded_packages_path = optional_path(values.excluded_packages_path);
    parameters.graph = values.graph;
    parameters.depth = values.depth;
    generate_groups(parameters, out);
  } else {
    ReleaseParameters parameters;
    parameters.resolved_reqs_path = platform::path_from_utf8(values.resolved_reqs_path);
    parameters.release_out = platform::path_from_utf8(values.release_out);
    parameters.excluded_packages_path = optional_path(values.excluded_packages_path);
    release(parameters);
  }
}

// Parses the command line and runs the command, giving the exit status.
int parse_and_run(const std::vector<std::string>& arguments, std::ostream& out,
                  std::ostream& err) {
  CLI::App app;
  app.name(program_name(arguments));
  // Set before the commands are made, which take their formatter from the application.
  app.formatter(std::make_shared<HelpWithoutDefaults>());
  // A usage error can echo an argument, and an index URL given in the wrong place carries its
  // password like any other.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    return redact_url(CLI::FailureMessage::simple(failed, error));
  });
  app.require_subcommand(1);
  ParsedValues values;
  const Commands commands = add_commands(app, values);

  try {
    // CLI11 takes the arguments last first, without the program.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) {
      reversed.pop_back();
    }
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return app.exit(error, out, err);
  }

  FailureReport report(err);
  try {
    run_command(commands, values, report, out);
  } catch (const InvalidParameter& error) {
    out.flush();
    return app.exit(InvalidValueError(error.what()), out, err);
  } catch (...) {
    out.flush();
    return report.report_current_exception();
  }
  out.flush();
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  WriteCheck check(out);
  const int status = parse_and_run(arguments, out, err);
  out.flush();
  // A command whose output was lost has not done its work, however well the rest went; one that
  // failed already keeps its own line and status.
  if (status == 0 && (check.failed() || out.bad())) {
    const std::string message = check.reason().empty()
                                    ? "Cannot write to standard output"
                                    : "Cannot write to standard output: " + check.reason();
    err << FailureReport(err).line("Error", message) << '\n';
    err.flush();
    return 1;
  }
  return status;
}

}  // namespace tresk::cli
