#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tresk {

// The name under which resolution writes the pinned requirements file into its output folder.
inline constexpr std::string_view DEFAULT_OUTPUT_TXT_NAME = "tresk_runtime_pinned_versions.txt";

// The host of the private package index when TRESK_PRIVATE_INDEX_HOST does not name another.
inline constexpr std::string_view DEFAULT_PRIVATE_INDEX_HOST = "pypi.mardell-tresk.internal";

// The repository paths of the private index, in the order of DEFAULT_EXTRAS_PYPI.
inline constexpr std::string_view PRIVATE_INDEX_PATHS[] = {"/repository/pypi-all/simple",
                                                           "/repository/pypi-snapshot/simple"};

// The environment variables read (once, see settings()).
inline constexpr std::string_view INDEX_USER_VARIABLE = "INDEX_USER";
inline constexpr std::string_view INDEX_PASS_VARIABLE = "INDEX_PASS";
inline constexpr std::string_view ROOT_PATH_VARIABLE = "TRESK_ROOT_PATH";
inline constexpr std::string_view PRIVATE_INDEX_HOST_VARIABLE = "TRESK_PRIVATE_INDEX_HOST";
inline constexpr std::string_view TRUSTED_DOMAINS_VARIABLE = "TRESK_TRUSTED_DOMAINS";

// The default paths below the installation root and the package index settings: the defaults
// of the extras manager's operations and of the command line. Nothing here needs to exist.
struct Settings {
  std::filesystem::path ROOT_PATH;             // the installation root, absolute, links resolved
  std::filesystem::path RUNTIME_FOLDER;        // ROOT_PATH / "runtime"
  std::filesystem::path RUNTIME_REQUIREMENTS;  // RUNTIME_FOLDER / "requirements_tresk_runtime.txt"
  std::filesystem::path SETUP_FOLDER;          // ROOT_PATH / "setup"
  std::filesystem::path DEFAULT_EXCLUDE_TXT;   // SETUP_FOLDER / "exclude.txt"
  std::string PRIVATE_INDEX_HOST;
  // "https://USER:PASS@HOST/repository/pypi-all/simple", then the same for pypi-snapshot.
  std::vector<std::string> DEFAULT_EXTRAS_PYPI;
  std::vector<std::string> DEFAULT_TRUSTED_DOMAINS;  // empty unless TRESK_TRUSTED_DOMAINS says
};

// Reads one environment variable: no value when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The settings of a program whose file is `program_path`, with the environment read through
// `environment`. A variable set to the empty text counts as not set.
//
// - ROOT_PATH: TRESK_ROOT_PATH when set; else the parent of the folder that holds the program,
//   taken lexically. Either is then made absolute and its symbolic links resolved; a part that
//   does not exist stays as it is. Links below the root are thus never followed, and a link at
//   the root or above it is.
// - PRIVATE_INDEX_HOST: TRESK_PRIVATE_INDEX_HOST, else DEFAULT_PRIVATE_INDEX_HOST.
// - DEFAULT_EXTRAS_PYPI: user information from INDEX_USER and INDEX_PASS, each percent-encoded
//   (every byte but the RFC 3986 unreserved characters), so that no value can change the host
//   or the path of the URL: "user:pass@" with both, "user@" with the user alone, ":pass@" with
//   the password alone, and none at all with neither.
// - DEFAULT_TRUSTED_DOMAINS: TRESK_TRUSTED_DOMAINS split at runs of white space.
Settings compute_settings(const std::filesystem::path& program_path,
                          const EnvironmentLookup& environment);

// The settings of this process: compute_settings of the path the program was started by
// (platform::program_path, links in it not followed) and the process's environment, computed
// once, when the program starts; later changes to the environment do not reach them. Throws
// std::filesystem::filesystem_error when the system cannot tell the program's path.
const Settings& settings();

// `text` (a URL, or a message that holds URLs) with the user information of every URL in it
// hidden as pip prints it: "https://user:****@host/..." when a password is present,
// "https://****@host/..." for a user alone (which may be a token). A URL is found at every
// "://", wherever it stands (a URL in another's query too), and at a "//" that begins the text
// or follows a blank (a scheme-relative URL); a URL without either is not told from other words.
std::string redact_url(std::string_view text);

}  // namespace tresk
