/*
 * Builds virtual environments for tests on demand and keeps them on disk for reuse. A request is
 * hashed into a folder name; a folder holding the "ready" file is returned as it is. Otherwise the
 * environment is built in a sibling folder, filled by pip, customized, marked and renamed into
 * place. The build commands go through run_checked, so a failing one throws before the mark is
 * written.
 */
#include "python_fixture.hpp"

#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "test_support.hpp"
#include "tresk_python_dependencies/platform/process.hpp"

namespace tresk::testing {

namespace fs = std::filesystem;

std::string run_checked(const std::vector<std::string>& arguments) {
  platform::ProcessOptions options;
  options.standard_output = platform::OutputMode::kCapture;
  options.standard_error = platform::OutputMode::kCapture;
  // Settings inherited from the machine could give pip other sources or options, and the result
  // would then differ between machines.
  options.environment_changes = {{"PIP_CONFIG_FILE", "/dev/null"},
                                 {"PIP_NO_INDEX", "1"},
                                 {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
                                 {"PIP_FIND_LINKS", std::nullopt},
                                 {"PIP_INDEX_URL", std::nullopt},
                                 {"PIP_EXTRA_INDEX_URL", std::nullopt},
                                 {"PYTHONDONTWRITEBYTECODE", "1"}};
  const platform::ProcessResult result = platform::run_process(arguments, options);
  // The error text starts with the first argument, so `arguments` must not be empty.
  if (!result.succeeded()) {
    throw std::runtime_error(arguments.front() + " failed: " + result.standard_error);
  }
  return result.standard_output;
}

void write_wheels(const std::string& description, const fs::path& folder) {
  run_checked({std::string(TRESK_TEST_VENV_DIR) + "/bin/python",
               std::string(TRESK_TEST_TOOLS_DIR) + "/make_wheels.py", "--json", description,
               folder.string()});
}

fs::path site_packages_of(const fs::path& root) {
  // With an error code, a missing lib folder gives an end iterator instead of an exception, and
  // the function falls through to the empty path.
  std::error_code missing;
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "lib", missing)) {
    if (entry.path().filename().string().starts_with("python3")) {
      return entry.path() / "site-packages";
    }
  }
  return {};
}

PythonFixture python_fixture(const std::string& description, const std::string& revision,
                             void (*customize)(const PythonFixture&)) {
  const fs::path base = TRESK_TEST_FIXTURE_DIR;
  // The line break keeps the two parts apart: "ab" with "c" hashes other text than "a" with "bc".
  const std::string name =
      "venv-" + std::to_string(std::hash<std::string>{}(description + '\n' + revision));
  const auto at = [](const fs::path& root) {
    return PythonFixture{root, root / "bin" / "python", site_packages_of(root), root / "wheels"};
  };
  const PythonFixture fixture = at(base / name);
  if (fs::exists(fixture.root / "ready")) {
    return fixture;
  }
  fs::create_directories(base);
  TempDir scratch;
  // Only the scratch folder's name is used, to tell parallel builders apart. Building under `base`
  // keeps the later rename within one folder.
  const PythonFixture building = at(base / (name + ".building-" + scratch.path().filename().string()));
  // The base interpreter of the tools' environment: the Python the system serves in the tests.
  run_checked({std::string(TRESK_TEST_VENV_DIR) + "/bin/python", "-c",
               "import sys, venv; venv.main(sys.argv[1:])", building.root.string()});
  write_wheels(description, building.wheels);
  std::vector<std::string> install = {building.python.string(), "-m", "pip", "install",
                                      "--quiet", "--no-index", "--no-deps", "--find-links",
                                      building.wheels.string()};
  for (const fs::directory_entry& wheel : fs::directory_iterator(building.wheels)) {
    install.push_back(wheel.path().string());
  }
  run_checked(install);
  // site_packages is looked up when at() runs, so it is still empty in `building`; the paths are
  // taken again before `customize` sees them.
  const PythonFixture installed = at(building.root);
  if (customize != nullptr) {
    customize(installed);
  }
  // This must stay the last step before the rename, as the file is what marks an environment as
  // complete. The temporary stream closes at the end of the statement.
  std::ofstream(building.root / "ready") << "made by python_fixture\n";
  std::error_code lost;
  fs::rename(building.root, fixture.root, lost);
  const PythonFixture done = at(fixture.root);
  if (lost) {  // another test process was faster; its environment is the same
    // Passing the error code again keeps a failed cleanup from throwing.
    fs::remove_all(building.root, lost);
  }
  return done;
}

}  // namespace tresk::testing
