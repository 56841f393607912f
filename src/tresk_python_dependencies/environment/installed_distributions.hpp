#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tresk_python_dependencies/standards/markers.hpp"
#include "tresk_python_dependencies/standards/requirements.hpp"

namespace tresk::environment {

// The metadata of an installed distribution could not be read, or holds something that is not
// what the metadata standards allow. The message names the file.
class MetadataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One installed distribution as its metadata describes it.
struct InstalledDistribution {
  // The Name header as written, and its canonical form (lower case, runs of "-_." made "-"),
  // which is the distribution's key.
  std::string name;
  std::string key;
  std::string version;
  // The .dist-info / .egg-info folder (or single egg-info file) on sys.path.
  std::filesystem::path path;
  // The file the headers were read from: METADATA, PKG-INFO, or the single egg-info file.
  std::filesystem::path metadata_file;
  // The requirement strings as importlib.metadata's `requires` gives them: the Requires-Dist
  // values, else requires.txt converted to the same form; empty when neither is there.
  std::vector<std::string> requires_;
  // Where `requires_` came from (the metadata file or requires.txt), for messages.
  std::filesystem::path requires_file;
};

// The metadata entries on sys.path, found as importlib.metadata finds them: the *.dist-info and
// *.egg-info names of each entry, and the EGG-INFO of an *.egg entry, in path order. Within one
// folder the names are taken in byte order, so the result never depends on the file system's
// listing order. Entries that do not exist or are no folder are skipped, as Python skips them.
// Only names are read here; `read` reads the metadata.
class MetadataScan {
 public:
  explicit MetadataScan(const std::vector<std::filesystem::path>& sys_path);

  size_t size() const { return entries_.size(); }
  const std::filesystem::path& path(size_t index) const { return entries_[index].path; }

  // The entry that importlib.metadata.distribution(name) finds: the first one in path order whose
  // folder name matches `name` whatever its letter case and its "-", "_" and "." separators.
  std::optional<size_t> find(std::string_view name) const;

  // Reads the headers (never the description) and the requirement strings of one entry. Empty,
  // after a warning, when the entry holds no metadata file or no Name header. Throws
  // MetadataError when a metadata file exists but cannot be read.
  std::optional<InstalledDistribution> read(size_t index) const;
  // The same, with the warning put into `warning` instead of logged, so that entries can be read
  // on several threads and their warnings logged in entry order.
  std::optional<InstalledDistribution> read(size_t index, std::string& warning) const;

 private:
  struct Entry {
    std::filesystem::path path;
    size_t path_index;
    bool folder;
    bool egg;  // an EGG-INFO folder inside an *.egg entry, looked up by the egg's legacy name
  };
  std::vector<Entry> entries_;
  // The first entry of each lookup name, per kind.
  std::unordered_map<std::string, size_t> infos_;
  std::unordered_map<std::string, size_t> eggs_;
};

// The distributions of a sys.path: every metadata entry read once; the first distribution of
// each key is listed, later ones are left out with a warning that names both places.
class InstalledDistributions {
 public:
  // Throws MetadataError.
  static InstalledDistributions read(const std::vector<std::filesystem::path>& sys_path);

  // The listed distributions, first of each key, in path order.
  const std::vector<const InstalledDistribution*>& distributions() const { return listed_; }

  // What importlib.metadata.distribution(name) would find, from what was read: possibly a
  // distribution that a earlier one of its key hides from the listing. Null when none matches.
  const InstalledDistribution* find(std::string_view name) const;

  InstalledDistributions(InstalledDistributions&&) = default;
  InstalledDistributions& operator=(InstalledDistributions&&) = default;

 private:
  explicit InstalledDistributions(MetadataScan scan) : scan_(std::move(scan)) {}

  MetadataScan scan_;
  std::vector<std::optional<InstalledDistribution>> read_;  // one per scan entry
  std::vector<const InstalledDistribution*> listed_;
};

// importlib.metadata.distribution(name) on `sys_path`, reading only the one entry it finds.
std::optional<InstalledDistribution> find_distribution(
    const std::vector<std::filesystem::path>& sys_path, std::string_view name);

// The requirements of a distribution, one per requirement string, in order. Throws MetadataError
// naming the distribution, the file, the string and the parser's caret line for a string that
// does not parse.
std::vector<standards::Requirement> parse_requirements(const InstalledDistribution& distribution);

// The requirements read as pkg_resources' parse_requirements reads the requirement strings
// (comment and blank lines dropped, " #" comments, "\" continuations). Throws MetadataError as
// above.
std::vector<standards::Requirement> parse_requirement_lines(
    const InstalledDistribution& distribution);

// The keys of the requirements whose marker holds in `markers` with extra "" (or that have no
// marker), in order, repeats kept: the distribution's children as pipdeptree lists them. Throws
// MetadataError for a string that does not parse or a marker that cannot be evaluated.
std::vector<std::string> requirement_keys(const InstalledDistribution& distribution,
                                          const standards::Environment& markers);
// The same on requirements already parsed from `distribution` (by parse_requirements), which
// names the distribution in messages.
std::vector<std::string> requirement_keys(const InstalledDistribution& distribution,
                                          const std::vector<standards::Requirement>& requirements,
                                          const standards::Environment& markers);

// Text helpers of the reader, public for their tests.
namespace metadata_text {

// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD as Python's "replace"
// error handler replaces it (one replacement per maximal invalid subpart).
std::string decode_utf8_replacing(std::string_view bytes);

// The headers of a metadata text as Python's email parser (compat32) reads them, and as
// importlib.metadata then re-indents multi-line values: every header up to the first line that
// is no header line. Names are given as written.
struct Header {
  std::string name;
  std::string value;
};
struct Headers {
  std::vector<Header> headers;
  // False when the text ended inside the header section (no blank or body line was seen).
  bool complete = false;
};
Headers parse_headers(std::string_view text);

// requires.txt converted as importlib.metadata converts it: "[x]" sections add
// `; extra == "x"`, "[:m]" adds `; m`, "[x:m]" adds `; (m) and extra == "x"`.
std::vector<std::string> requires_from_requires_txt(std::string_view text);

// A path in UTF-8, whatever the platform's own encoding.
std::string path_text(const std::filesystem::path& path);

}  // namespace metadata_text

}  // namespace tresk::environment
