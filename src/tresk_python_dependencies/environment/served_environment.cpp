#include "tresk_python_dependencies/environment/served_environment.hpp"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/platform/process.hpp"
#include "tresk_python_dependencies/platform/program_path.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::environment {
namespace {

// Asks the interpreter for what it knows. Every text comes back as the hex of its bytes, inside
// an ASCII JSON object: paths with os.fsencode, so that a path that is not valid UTF-8 (a
// surrogate escape on POSIX) reaches us as the very bytes the file system has, where JSON would
// carry a lone surrogate that no UTF-8 reader takes; the marker values the same way, encoded
// as Python encodes them for the file system. The markers are computed as packaging's
// default_environment() computes them. Written for every Python 3 that may still be found.
//
// Why the script imports neither json nor platform: both import re (and enum, functools...),
// which is about half of the interpreter's run. Hex texts need no escaping, so the JSON is
// written by hand. The platform values come from a fast path that reads os.uname() and
// sys.version exactly as platform.uname() and platform._sys_version() do on CPython 3.6 to
// 3.13 on POSIX (read in each of those versions' platform.py): uname() there is os.uname()
// with "unknown" made "", unless os.uname() is missing or all empty, or the system is OpenVMS,
// "Microsoft", Java, Android or iOS; the Python version is the leading run of [A-Za-z0-9_.+]
// of sys.version (".0" added to a two-part one), the only group of platform's pattern that it
// can be when the pattern matches, and the fast path checks that it matches. Wherever a guard
// does not hold, the script imports platform and asks it. An argument "platform" makes the
// script always ask platform, so that tests can compare the two ways.
constexpr const char* kQueryScript = R"python(import os, sys

WORD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"
SPACE = " \t\n\r\f\v"

def full_version(info):
    version = "%d.%d.%d" % (info.major, info.minor, info.micro)
    if info.releaselevel != "final":
        version += info.releaselevel[0] + str(info.serial)
    return version

def only(text, allowed):
    for character in text:
        if character not in allowed:
            return False
    return True

def fast_python_version(sys_version):
    r"""The version platform._sys_version() finds in a CPython sys.version, or None when this
    cannot tell that platform's pattern r'([\w.+]+)\s*\(#?([^,]+)(?:,\s*([\w ]*)(?:,\s*([\w :]*))?)?\)\s*\[([^\]]+)\]?'
    (re.ASCII) matches it."""
    end = 0
    while end < len(sys_version) and sys_version[end] in WORD + ".+":
        end += 1
    version = sys_version[:end]
    rest = sys_version[end:].lstrip(SPACE)
    if not version or not rest.startswith("("):
        return None
    inner, close, tail = rest[1:].partition(")")
    parts = inner.split(",")
    tail = tail.lstrip(SPACE)
    if not close or len(parts) > 3 or not parts[0] or len(tail) < 2 or tail[0] != "[" or tail[1] == "]":
        return None
    for part, allowed in zip(parts[1:], (WORD + " ", WORD + " :")):
        if not only(part.lstrip(SPACE), allowed):
            return None
    numbers = version.split(".")
    if len(numbers) == 2:
        version += ".0"
    return version

def fast_platform():
    """platform's (machine, release, system, version, python_version, python_implementation),
    or None where that is not proven the same."""
    if (sys.implementation.name != "cpython" or not (3, 6) <= sys.version_info[:2] <= (3, 13)
            or os.name != "posix" or sys.platform in ("android", "ios")
            or sys.platform.startswith("java") or "IronPython" in sys.version
            or "PyPy" in sys.version or not hasattr(os, "uname")):
        return None
    system, node, release, version, machine = os.uname()
    if not (system or node or release or version or machine) or system in ("OpenVMS", "Microsoft"):
        return None
    python_version = fast_python_version(sys.version)
    if python_version is None:
        return None
    blank = lambda value: "" if value == "unknown" else value
    return (blank(machine), blank(release), blank(system), blank(version), python_version,
            "CPython")

def slow_platform():
    import platform
    return (platform.machine(), platform.release(), platform.system(), platform.version(),
            platform.python_version(), platform.python_implementation())

def platform_values(use_platform):
    return (not use_platform and fast_platform()) or slow_platform()

def text(value):
    return value.encode("utf-8", "surrogateescape").hex()

def answer(use_platform):
    machine, release, system, version, python, implementation = platform_values(use_platform)
    markers = [
        ("implementation_name", sys.implementation.name),
        ("implementation_version", full_version(sys.implementation.version)),
        ("os_name", os.name),
        ("platform_machine", machine),
        ("platform_release", release),
        ("platform_system", system),
        ("platform_version", version),
        ("python_full_version", python),
        ("platform_python_implementation", implementation),
        ("python_version", ".".join(python.split(".")[:2])),
        ("sys_platform", sys.platform),
    ]
    # "-c" puts "" (the working folder) first, unless -P or PYTHONSAFEPATH (3.11) keeps it out.
    path = sys.path if getattr(sys.flags, "safe_path", False) else sys.path[1:]
    return '{"sys_path": [%s], "executable": "%s", "markers": {%s}}' % (
        ", ".join('"%s"' % os.fsencode(entry).hex() for entry in path),
        os.fsencode(sys.executable).hex(),
        ", ".join('"%s": "%s"' % (name, text(value)) for name, value in markers))

if __name__ == "__main__":
    sys.stdout.write(answer(sys.argv[1:] == ["platform"]))
)python";

constexpr const char* kMarkerNames[] = {
    "implementation_name",    "implementation_version", "os_name",
    "platform_machine",       "platform_release",       "platform_system",
    "platform_version",       "python_full_version",    "platform_python_implementation",
    "python_version",         "sys_platform",
};

// How much of an unreadable answer a message quotes.
constexpr size_t kQuotedAnswer = 200;

int hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  throw std::invalid_argument("not a hex digit");
}

std::string from_hex(const nlohmann::json& value) {
  const std::string& digits = value.get_ref<const std::string&>();
  if (digits.size() % 2 != 0) {
    throw std::invalid_argument("odd number of hex digits");
  }
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes += static_cast<char>(hex_digit(digits[i]) * 16 + hex_digit(digits[i + 1]));
  }
  return bytes;
}

ServedEnvironment read_answer(const std::filesystem::path& interpreter, const std::string& answer) {
  const auto json = nlohmann::json::parse(answer);
  ServedEnvironment environment;
  environment.interpreter = interpreter;
  for (const auto& entry : json.at("sys_path")) {
    environment.sys_path.push_back(platform::path_from_utf8(from_hex(entry)));
  }
  environment.executable = platform::path_from_utf8(from_hex(json.at("executable")));
  const auto& markers = json.at("markers");
  for (const char* name : kMarkerNames) {
    environment.markers[name] = from_hex(markers.at(name));
  }
  return environment;
}

std::string quoted(const std::filesystem::path& interpreter) {
  return "\"" + platform::path_to_utf8(interpreter) + "\"";
}

}  // namespace

std::string_view query_script() { return kQueryScript; }

std::filesystem::path served_interpreter(const std::filesystem::path& program) {
  if (const auto setting = platform::get_environment(PYTHON_SETTING); setting && !setting->empty()) {
    return platform::path_from_utf8(*setting);
  }
  // The program's path as it was started, links not followed: a scripts folder that links to a
  // folder elsewhere still finds the pyvenv.cfg of the environment it stands in.
  const std::filesystem::path scripts = program.parent_path();
  std::error_code unreadable;
  if (std::filesystem::is_regular_file(scripts.parent_path() / "pyvenv.cfg", unreadable)) {
#ifdef _WIN32
    return scripts / "python.exe";
#else
    return scripts / "python";
#endif
  }
  if (const auto venv = platform::get_environment("VIRTUAL_ENV"); venv && !venv->empty()) {
#ifdef _WIN32
    return platform::path_from_utf8(*venv) / "Scripts" / "python.exe";
#else
    return platform::path_from_utf8(*venv) / "bin" / "python";
#endif
  }
#ifdef _WIN32
  return "python";
#else
  return "python3";
#endif
}

std::filesystem::path served_interpreter() { return served_interpreter(platform::program_path()); }

ServedEnvironment ServedEnvironment::query(const std::filesystem::path& interpreter) {
  platform::ProcessOptions options;
  options.standard_output = platform::OutputMode::kCapture;
  options.standard_error = platform::OutputMode::kCapture;
  platform::ProcessResult result;
  try {
    result = platform::run_process({platform::path_to_utf8(interpreter), "-c", kQueryScript},
                                   options);
  } catch (const platform::ProcessStartError& error) {
    throw InterpreterError("Cannot start the Python interpreter " + quoted(interpreter) + ": " +
                           error.reason());
  }
  if (!result.succeeded()) {
    const std::string ended =
        result.exit_code ? "failed with exit status " + std::to_string(*result.exit_code)
                         : "was ended by signal " + std::to_string(result.signal.value_or(0));
    const std::string_view error = standards::python_strip(result.standard_error);
    std::string message = "The Python interpreter " + quoted(interpreter) + " " + ended;
    message += error.empty() ? " and wrote nothing on standard error" : ": " + std::string(error);
    throw InterpreterError(message);
  }
  try {
    return read_answer(interpreter, result.standard_output);
  } catch (const nlohmann::json::exception&) {
  } catch (const std::invalid_argument&) {
  }
  const std::string& answer = result.standard_output;
  std::string message = "The Python interpreter " + quoted(interpreter) +
                        " did not answer with the JSON of its environment; it printed \"" +
                        answer.substr(0, kQuotedAnswer) + "\"";
  if (answer.size() > kQuotedAnswer) {
    message += " and " + std::to_string(answer.size() - kQuotedAnswer) + " bytes more";
  }
  throw InterpreterError(message);
}

const ServedEnvironment& ServedEnvironment::current() {
  // One answer per interpreter: TRESK_PYTHON or VIRTUAL_ENV may change while the process runs
  // (tests do), and each interpreter is asked once. std::map keeps the references it gave out.
  static std::mutex mutex;
  static std::map<std::filesystem::path, ServedEnvironment> answers;
  const std::filesystem::path interpreter = served_interpreter();
  const std::lock_guard lock(mutex);
  auto found = answers.find(interpreter);
  if (found == answers.end()) {
    found = answers.emplace(interpreter, query(interpreter)).first;
  }
  return found->second;
}

}  // namespace tresk::environment
