// Parses and prints 100,000 requirement texts: the Requires-Dist lines of the distributions
// installed in a virtual environment, repeated.
//
//   requirements_bench [VENV]     VENV defaults to the source tree's .venv

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tresk_python_dependencies/standards/requirements.hpp"

namespace fs = std::filesystem;

namespace {

// Fixed whatever the size of the environment, so that the amount of parsing does not follow the
// number of lines found.
constexpr size_t kRequirements = 100000;

// The site-packages folders of a POSIX (lib/pythonX.Y/) or a Windows (Lib/) environment.
std::vector<fs::path> site_packages(const fs::path& venv) {
  std::vector<fs::path> folders;
  // Both layouts are probed. On a file system that ignores case, "lib" below also finds this
  // "Lib", but there the search goes one level deeper, so the same folder is not added twice.
  if (fs::is_directory(venv / "Lib" / "site-packages")) {
    folders.push_back(venv / "Lib" / "site-packages");
  }
  if (fs::is_directory(venv / "lib")) {
    for (const auto& entry : fs::directory_iterator(venv / "lib")) {
      if (fs::is_directory(entry.path() / "site-packages")) {
        folders.push_back(entry.path() / "site-packages");
      }
    }
  }
  return folders;
}

// The Requires-Dist values of the METADATA headers (which end at the first empty line).
std::vector<std::string> requires_dist(const fs::path& metadata) {
  static const std::string kField = "Requires-Dist:";
  std::vector<std::string> values;
  std::ifstream in(metadata, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // The binary stream keeps the "\r" of CRLF files; left in place, it would hide the empty line
    // that ends the headers.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      // Stopping here keeps a description that quotes a "Requires-Dist:" line out of the corpus.
      break;
    }
    if (line.compare(0, kField.size(), kField) == 0) {
      // For "Requires-Dist: foo" the field name is 14 characters long and the value starts at 15.
      // A field with nothing but blanks after it gives npos, which substr would reject by
      // throwing.
      const size_t start = line.find_first_not_of(" \t", kField.size());
      values.push_back(start == std::string::npos ? "" : line.substr(start));
    }
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path venv = argc > 1 ? fs::path(argv[1]) : fs::path(TRESK_BENCH_VENV_DIR);
  std::vector<std::string> corpus;
  for (const fs::path& folder : site_packages(venv)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".dist-info" && fs::exists(entry.path() / "METADATA")) {
        for (std::string& value : requires_dist(entry.path() / "METADATA")) {
          corpus.push_back(std::move(value));
        }
      }
    }
  }
  // Besides telling the user, this guards the modulo below, which would divide by zero on an empty
  // corpus.
  if (corpus.empty()) {
    std::cerr << "requirements_bench: no Requires-Dist lines under " << venv.string() << "\n";
    return 1;
  }
  std::vector<std::string> texts;
  texts.reserve(kRequirements);
  for (size_t i = 0; i < kRequirements; ++i) {
    texts.push_back(corpus[i % corpus.size()]);
  }

  const auto start = std::chrono::steady_clock::now();
  // Summed and printed at the end, so the result of each parse and print is used.
  size_t printed_bytes = 0;
  for (const std::string& text : texts) {
    printed_bytes += tresk::standards::parse_requirement(text).to_string().size();
  }
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::cout << "parsed and printed " << kRequirements << " requirements (" << corpus.size()
            << " distinct, " << printed_bytes << " bytes printed) in " << elapsed.count()
            << " ms\n";
  return 0;
}
