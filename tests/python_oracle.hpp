#pragma once

// Asks the Python of the tests' virtual environment (tests/tools/python_oracle.py) what Python
// and pip make of given texts, for tests that compare with them. Not available under Wine.

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "test_support.hpp"

namespace tresk::testing {

inline std::filesystem::path venv_python() {
  return std::filesystem::path(TRESK_TEST_VENV_DIR) / "bin" / "python";
}

// Runs python_oracle.py COMMAND with `input` and gives back the bytes it wrote.
inline std::string ask_python(const std::string& command, const nlohmann::json& input) {
  const TempDir scratch;
  const auto input_path = scratch.write("input.json", input.dump());
  const auto output_path = scratch.path() / "output";
  const auto quoted = [](const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
  };
  const auto script = std::filesystem::path(TRESK_TEST_TOOLS_DIR) / "python_oracle.py";
  const std::string line = quoted(venv_python()) + " " + quoted(script) + " " + command + " " +
                           quoted(input_path) + " " + quoted(output_path);
  if (std::system(line.c_str()) != 0) {
    throw std::runtime_error("the oracle failed: " + line);
  }
  return read_bytes(output_path);
}

}  // namespace tresk::testing

// Skips a test where Python cannot be asked: under Wine (no Windows Python there) and on a
// machine without the virtual environment of scripts/setup.sh.
#ifdef _WIN32
#define SKIP_WITHOUT_VENV_PYTHON() \
  GTEST_SKIP() << "the comparison with Python needs the tests' virtual environment, not under Wine"
#else
#define SKIP_WITHOUT_VENV_PYTHON()                                                         \
  if (!std::filesystem::exists(::tresk::testing::venv_python())) {                         \
    GTEST_SKIP() << "no " << ::tresk::testing::venv_python().string()                      \
                 << ": the comparison with Python needs the tests' virtual environment"; \
  }
#endif
