#include "tresk_python_dependencies/package_extras_manager/settings.hpp"

#include <algorithm>
#include <system_error>

#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/program_path.hpp"

namespace tresk {

namespace {

std::optional<std::string> setting(const EnvironmentLookup& environment, std::string_view name) {
  auto value = environment(std::string(name));
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

// Absolute, links resolved where the path exists, the rest as written; in normal form, without
// a trailing separator.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto result = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  if (error) {
    // A part that cannot be examined (no permission) is left unresolved, as a missing one is.
    result = std::filesystem::absolute(path, error);
  }
  result = result.lexically_normal();
  if (!result.has_filename() && result.has_relative_path()) {
    result = result.parent_path();
  }
  return result;
}

std::filesystem::path root_path(const std::filesystem::path& program_path,
                                const EnvironmentLookup& environment) {
  if (const auto root = setting(environment, ROOT_PATH_VARIABLE)) {
    return resolved(std::filesystem::path(*root));
  }
  // The program's file stands where the package's component file stood: the root is the parent
  // of the folder that holds it. The steps up are lexical, so that a linked folder below the
  // root counts where it stands, not where it points.
  auto above = program_path.parent_path().parent_path();
  if (above.empty()) {
    above = ".";
  }
  return resolved(above);
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Percent-encodes all but the unreserved characters: ":" "@" "/" "?" "#" would otherwise end the
// user, the user information or the authority, and "%" would start an escape.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      result += c;
    } else {
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    }
  }
  return result;
}

std::string user_information(const std::optional<std::string>& user,
                             const std::optional<std::string>& password) {
  if (!user && !password) {
    return "";
  }
  std::string result = user ? percent_encoded(*user) : "";
  if (password) {
    result += ':' + percent_encoded(*password);
  }
  return result + '@';
}

std::vector<std::string> split_at_white_space(std::string_view text) {
  static constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
  std::vector<std::string> words;
  size_t at = text.find_first_not_of(kWhiteSpace);
  while (at != std::string_view::npos) {
    const size_t end = text.find_first_of(kWhiteSpace, at);
    words.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    at = text.find_first_not_of(kWhiteSpace, end);
  }
  return words;
}

}  // namespace

Settings compute_settings(const std::filesystem::path& program_path,
                          const EnvironmentLookup& environment) {
  Settings result;
  result.ROOT_PATH = root_path(program_path, environment);
  result.RUNTIME_FOLDER = result.ROOT_PATH / "runtime";
  result.RUNTIME_REQUIREMENTS = result.RUNTIME_FOLDER / "requirements_tresk_runtime.txt";
  result.SETUP_FOLDER = result.ROOT_PATH / "setup";
  result.DEFAULT_EXCLUDE_TXT = result.SETUP_FOLDER / "exclude.txt";
  result.PRIVATE_INDEX_HOST = setting(environment, PRIVATE_INDEX_HOST_VARIABLE)
                                  .value_or(std::string(DEFAULT_PRIVATE_INDEX_HOST));
  const std::string authority =
      user_information(setting(environment, INDEX_USER_VARIABLE),
                       setting(environment, INDEX_PASS_VARIABLE)) +
      result.PRIVATE_INDEX_HOST;
  for (const auto path : PRIVATE_INDEX_PATHS) {
    result.DEFAULT_EXTRAS_PYPI.push_back("https://" + authority + std::string(path));
  }
  if (const auto domains = setting(environment, TRUSTED_DOMAINS_VARIABLE)) {
    result.DEFAULT_TRUSTED_DOMAINS = split_at_white_space(*domains);
  }
  return result;
}

const Settings& settings() {
  static const Settings value =
      compute_settings(platform::program_path(), platform::get_environment);
  return value;
}

namespace {

// The environment is read as the program starts, before any code of ours can change it, as the
// settings promise. Should the program's path be unknown, the first caller meets the failure.
[[maybe_unused]] const bool kSettingsReadAtStart = [] {
  try {
    settings();
  } catch (const std::exception&) {
  }
  return true;
}();

}  // namespace

std::string redact_url(std::string_view text) {
  std::string shown;
  size_t copied = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t authority_start = std::string_view::npos;
    if (text.compare(at, 3, "://") == 0) {
      authority_start = at + 3;
    } else if (text.compare(at, 2, "//") == 0 &&
               (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t')) {
      authority_start = at + 2;  // scheme-relative
    }
    if (authority_start == std::string_view::npos) {
      ++at;
      continue;
    }
    // A blank does not end the authority: a password typed with one must not show its end.
    const size_t authority_end =
        std::min(text.find_first_of("/?#\r\n", authority_start), text.size());
    const std::string_view authority =
        text.substr(authority_start, authority_end - authority_start);
    // As pip splits it: the user information ends at the last "@" of the authority, and the
    // user at its first ":".
    const size_t at_sign = authority.rfind('@');
    if (at_sign != std::string_view::npos) {
      const std::string_view information = authority.substr(0, at_sign);
      const size_t colon = information.find(':');
      shown.append(text.substr(copied, authority_start - copied));
      shown += colon == std::string_view::npos
                   ? "****"
                   : std::string(information.substr(0, colon)) + ":****";
      copied = authority_start + at_sign;
    }
    at = authority_end;
  }
  shown.append(text.substr(copied));
  return shown;
}

}  // namespace tresk
