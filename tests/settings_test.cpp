#include "tresk_python_dependencies/package_extras_manager/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "python_oracle.hpp"
#include "test_support.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/program_path.hpp"

namespace tresk {
namespace {

namespace fs = std::filesystem;
using Variables = std::map<std::string, std::string>;

Settings settings_of(const fs::path& program, const Variables& variables) {
  return compute_settings(program, [&](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) {
      return std::nullopt;
    }
    return found->second;
  });
}

// A program path below a folder of the test's own; which folders exist is up to each test.
fs::path program_in(const fs::path& root) { return root / "bin" / "tresk"; }

// The URL cases: the credentials as set (no entry: not set), and the user information expected.
struct UrlCase {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string information;
};
const UrlCase kUrlCases[] = {
    {"alice", "secret", "alice:secret@"},
    {"bob", "p@ss:w/rd", "bob:p%40ss%3Aw%2Frd@"},
    {"bob", "a#b?c", "bob:a%23b%3Fc@"},
    {"bob", "100%", "bob:100%25@"},
    {"bob", "pass@evil.example/x", "bob:pass%40evil.example%2Fx@"},
    {"j\xC3\xBCrgen", "\xD0\xBF\xC3\xA4ss \xF0\x9F\x90\x8D",
     "j%C3%BCrgen:%D0%BF%C3%A4ss%20%F0%9F%90%8D@"},
    {"a:b@c", "-._~", "a%3Ab%40c:-._~@"},
    {std::nullopt, std::nullopt, ""},
    {"alice", std::nullopt, "alice@"},
    {std::nullopt, "secret", ":secret@"},
    {"", "secret", ":secret@"},
    {"", "", ""},
};

Variables credentials(const UrlCase& c) {
  Variables variables;
  if (c.user) {
    variables["INDEX_USER"] = *c.user;
  }
  if (c.password) {
    variables["INDEX_PASS"] = *c.password;
  }
  return variables;
}

TEST(SettingsTest, IndexUrlsCarryTheCredentialsPercentEncoded) {
  for (const auto& c : kUrlCases) {
    SCOPED_TRACE(c.user.value_or("(no user)") + " / " + c.password.value_or("(no password)"));
    const auto settings = settings_of("/opt/tresk/bin/tresk", credentials(c));
    EXPECT_EQ(settings.PRIVATE_INDEX_HOST, "pypi.mardell-tresk.internal");
    EXPECT_EQ(settings.DEFAULT_EXTRAS_PYPI,
              (std::vector<std::string>{
                  "https://" + c.information +
                      "pypi.mardell-tresk.internal/repository/pypi-all/simple",
                  "https://" + c.information +
                      "pypi.mardell-tresk.internal/repository/pypi-snapshot/simple"}));
  }
}

TEST(SettingsTest, PipReadsTheCredentialsBackUnchanged) {
  SKIP_WITHOUT_VENV_PYTHON();
  nlohmann::json urls = nlohmann::json::array();
  for (const auto& c : kUrlCases) {
    urls.push_back(settings_of("/opt/tresk/bin/tresk", credentials(c)).DEFAULT_EXTRAS_PYPI[0]);
  }
  const auto answers = nlohmann::json::parse(testing::ask_python("pip-auth", urls));
  ASSERT_EQ(answers.size(), std::size(kUrlCases));
  for (size_t i = 0; i < answers.size(); ++i) {
    const auto& c = kUrlCases[i];
    SCOPED_TRACE(urls[i].get<std::string>());
    EXPECT_EQ(answers[i][0], "pypi.mardell-tresk.internal");
    // pip takes an absent user as no credentials at all, and a missing password as none.
    const bool any = (c.user && !c.user->empty()) || (c.password && !c.password->empty());
    const std::string user = any && c.user ? *c.user : "";
    EXPECT_EQ(answers[i][1], any ? nlohmann::json(user) : nlohmann::json());
    if (any && c.password && !c.password->empty()) {
      EXPECT_EQ(answers[i][2], *c.password);
    } else {
      EXPECT_TRUE(answers[i][2].is_null()) << answers[i][2];
    }
  }
}

TEST(SettingsTest, IndexHostAndTrustedDomainsComeFromTheirSettings) {
  const struct {
    Variables variables;
    std::string host;
    std::vector<std::string> trusted;
  } kCases[] = {
      {{}, "pypi.mardell-tresk.internal", {}},
      {{{"TRESK_PRIVATE_INDEX_HOST", ""}, {"TRESK_TRUSTED_DOMAINS", ""}},
       "pypi.mardell-tresk.internal",
       {}},
      {{{"TRESK_PRIVATE_INDEX_HOST", "pypi.example.org:8443"}},
       "pypi.example.org:8443",
       {}},
      {{{"TRESK_TRUSTED_DOMAINS", "pypi.example.org"}}, "pypi.mardell-tresk.internal",
       {"pypi.example.org"}},
      {{{"TRESK_TRUSTED_DOMAINS", "  a.example   b.example:8080\tc.example \n"}},
       "pypi.mardell-tresk.internal",
       {"a.example", "b.example:8080", "c.example"}},
      {{{"TRESK_TRUSTED_DOMAINS", "   "}}, "pypi.mardell-tresk.internal", {}},
  };
  for (const auto& c : kCases) {
    const auto settings = settings_of("/opt/tresk/bin/tresk", c.variables);
    SCOPED_TRACE(c.host);
    EXPECT_EQ(settings.PRIVATE_INDEX_HOST, c.host);
    EXPECT_EQ(settings.DEFAULT_EXTRAS_PYPI[1],
              "https://" + c.host + "/repository/pypi-snapshot/simple");
    EXPECT_EQ(settings.DEFAULT_TRUSTED_DOMAINS, c.trusted);
  }
}

void expect_paths_below(const Settings& settings, const fs::path& root) {
  EXPECT_EQ(settings.ROOT_PATH, root);
  EXPECT_EQ(settings.RUNTIME_FOLDER, root / "runtime");
  EXPECT_EQ(settings.RUNTIME_REQUIREMENTS, root / "runtime" / "requirements_tresk_runtime.txt");
  EXPECT_EQ(settings.SETUP_FOLDER, root / "setup");
  EXPECT_EQ(settings.DEFAULT_EXCLUDE_TXT, root / "setup" / "exclude.txt");
}

TEST(SettingsTest, RootIsTheParentOfTheProgramsFolder) {
  const testing::TempDir folder;
  const auto base = fs::canonical(folder.path());
  // Nothing of the installation exists yet: the root is found all the same.
  expect_paths_below(settings_of(program_in(base / "install"), {}), base / "install");
  fs::create_directories(base / "install" / "bin");
  fs::create_directories(base / "install" / "runtime");
  fs::create_directories(base / "install" / "setup");
  folder.write("install/bin/tresk", "");
  expect_paths_below(settings_of(program_in(base / "install"), {}), base / "install");
  EXPECT_EQ(fs::path("tresk_runtime_pinned_versions.txt"), DEFAULT_OUTPUT_TXT_NAME);
}

TEST(SettingsTest, RootPathSettingNamesAnotherRoot) {
  const testing::TempDir folder;
  const auto base = fs::canonical(folder.path());
  const struct {
    std::string setting;
    fs::path root;
  } kCases[] = {
      {(base / "elsewhere").string(), base / "elsewhere"},
      {(base / "elsewhere").string() + "/", base / "elsewhere"},
      {(base / "a" / ".." / "b" / "." / "c").string(), base / "b" / "c"},
      // Relative to the current folder, made absolute when the settings are computed.
      {"relative/root", fs::current_path() / "relative" / "root"},
      // Empty counts as not set.
      {"", base / "install"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    expect_paths_below(settings_of(program_in(base / "install"), {{"TRESK_ROOT_PATH", c.setting}}),
                       fs::weakly_canonical(c.root));
  }
}

#ifdef _WIN32
TEST(SettingsTest, LinksAreResolvedOnlyAtTheRootOrAbove) {
  GTEST_SKIP() << "symbolic links need privileges on Windows that Wine's tests do not have";
}
#else
TEST(SettingsTest, LinksAreResolvedOnlyAtTheRootOrAbove) {
  const testing::TempDir folder;
  const auto base = fs::canonical(folder.path());
  fs::create_directories(base / "real-root" / "bin");
  fs::create_directories(base / "real-above" / "root" / "bin");
  fs::create_directories(base / "root" / "elsewhere" / "deep");
  fs::create_directory_symlink(base / "real-root", base / "linked-root");
  fs::create_directory_symlink(base / "real-above", base / "linked-above");
  // Links below the root: the program's folder, and the program's file itself.
  fs::create_directory_symlink(base / "root" / "elsewhere" / "deep", base / "root" / "bin");
  fs::create_symlink(base / "real-root" / "bin" / "tresk",
                     base / "root" / "elsewhere" / "deep" / "tresk");
  const struct {
    fs::path program;
    fs::path root;
  } kCases[] = {
      {base / "root" / "bin" / "tresk", base / "root"},
      {base / "linked-root" / "bin" / "tresk", base / "real-root"},
      {base / "linked-above" / "root" / "bin" / "tresk", base / "real-above" / "root"},
      {base / "linked-above" / "missing" / "bin" / "tresk", base / "real-above" / "missing"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.program.string());
    EXPECT_EQ(settings_of(c.program, {}).ROOT_PATH, c.root);
  }
}
#endif

TEST(SettingsTest, ProcessSettingsAreReadOnceAtStart) {
  if (platform::get_environment("TRESK_ROOT_PATH")) {
    GTEST_SKIP() << "TRESK_ROOT_PATH is set for this run";
  }
  const Settings& first = settings();
  EXPECT_EQ(first.ROOT_PATH,
            fs::weakly_canonical(platform::program_path().parent_path().parent_path()));
  const auto urls = first.DEFAULT_EXTRAS_PYPI;
  const auto previous = platform::get_environment("INDEX_USER");
  platform::set_environment("INDEX_USER", "changed-later");
  EXPECT_EQ(&settings(), &first);
  EXPECT_EQ(settings().DEFAULT_EXTRAS_PYPI, urls);
  platform::set_environment("INDEX_USER", previous);
}

TEST(SettingsTest, RedactedUrlsHideThePasswordAsPipDoes) {
  const struct {
    std::string url;
    std::string redacted;
  } kCases[] = {
      {"https://alice:secret@pypi.example/repository/pypi-all/simple",
       "https://alice:****@pypi.example/repository/pypi-all/simple"},
      {"https://token@pypi.example/simple", "https://****@pypi.example/simple"},
      {"https://:secret@pypi.example/simple", "https://:****@pypi.example/simple"},
      {"https://alice:@pypi.example", "https://alice:****@pypi.example"},
      {"https://bob:p%40ss%3Aw%2Frd@pypi.example/s", "https://bob:****@pypi.example/s"},
      // The user information ends at the last "@" before the path, and no "@" after it counts.
      {"https://a:b@c@pypi.example/p@q?x=y@z#f@g", "https://a:****@pypi.example/p@q?x=y@z#f@g"},
      {"https://pypi.example/simple/a@b", "https://pypi.example/simple/a@b"},
      {"https://pypi.example", "https://pypi.example"},
      {"not a url", "not a url"},
      {"", ""},
      {"//alice:secret@pypi.example/simple", "//alice:****@pypi.example/simple"},
      // Every URL of a message.
      {"not expected: https://a:s1@one.example/x c https://b:s2@two.example",
       "not expected: https://a:****@one.example/x c https://b:****@two.example"},
      {"--index=http://tok@h.example/simple", "--index=http://****@h.example/simple"},
      {"cannot reach //a:s1@h.example/x", "cannot reach //a:****@h.example/x"},
      // A blank inside the authority does not end it; a line break does.
      {"= https://a:Top Secret@h.example\nRun with --help",
       "= https://a:****@h.example\nRun with --help"},
      {"= https://h.example\nuser@mail.example", "= https://h.example\nuser@mail.example"},
      {"https://h.example/p?next=https://a:s1@i.example/",
       "https://h.example/p?next=https://a:****@i.example/"},
      // A "//" inside a word is a path, not a URL.
      {"file a//b@c", "file a//b@c"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(redact_url(c.url), c.redacted) << c.url;
  }
}

}  // namespace
}  // namespace tresk
