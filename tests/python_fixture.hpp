#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tresk::testing {

// A virtual environment made by `python -m venv`, with tiny wheels installed into it by pip from
// a local folder (no index is ever asked). POSIX only: there is no Python under Wine.
struct PythonFixture {
  std::filesystem::path root;
  std::filesystem::path python;
  std::filesystem::path site_packages;
  std::filesystem::path wheels;
};

// The lib/python3.X/site-packages folder of the virtual environment `root`, whichever minor
// version its interpreter has; empty before the environment exists.
std::filesystem::path site_packages_of(const std::filesystem::path& root);

// Writes the wheels of a JSON description (see tests/tools/make_wheels.py) into `folder`.
void write_wheels(const std::string& description, const std::filesystem::path& folder);

// The environment holding the wheels of `description`, each installed without its dependencies
// (so a requirement can stay uninstalled), after `customize` has run on a freshly made one.
// Made once and kept under the build folder, keyed by the description and `revision` (change it
// when `customize` changes); made beside and renamed into place, so parallel test processes
// agree on one.
PythonFixture python_fixture(const std::string& description, const std::string& revision,
                             void (*customize)(const PythonFixture&) = nullptr);

// Runs a command with pip's settings pinned (no index, no config file, no version check) and
// gives its standard output; throws std::runtime_error with its standard error when it fails.
std::string run_checked(const std::vector<std::string>& arguments);

}  // namespace tresk::testing
