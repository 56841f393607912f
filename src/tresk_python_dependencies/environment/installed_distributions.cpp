#include "tresk_python_dependencies/environment/installed_distributions.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "tresk_python_dependencies/concurrency/parallel_for.hpp"
#include "tresk_python_dependencies/diagnostics/logger.hpp"
#include "tresk_python_dependencies/platform/files.hpp"
#include "tresk_python_dependencies/standards/names.hpp"
#include "tresk_python_dependencies/standards/requirements_file.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::environment {

namespace fs = std::filesystem;
using metadata_text::path_text;

namespace metadata_text {

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string decode_utf8_replacing(std::string_view bytes) {
  // Most metadata is valid UTF-8; the copy is the same bytes then.
  std::string out;
  out.reserve(bytes.size());
  const size_t size = bytes.size();
  size_t at = 0;
  while (at < size) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++at;
      continue;
    }
    size_t continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
      high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    }
    size_t taken = 1;
    while (taken <= continuation && at + taken < size) {
      const auto next = static_cast<unsigned char>(bytes[at + taken]);
      const unsigned char next_low = taken == 1 ? low : 0x80;
      const unsigned char next_high = taken == 1 ? high : 0xBF;
      if (next < next_low || next > next_high) {
        break;
      }
      ++taken;
    }
    if (continuation != 0 && taken == continuation + 1) {
      out.append(bytes.substr(at, taken));
    } else {
      // Python replaces the longest start of a valid sequence with one U+FFFD and goes on
      // at the byte that broke it.
      out += "\xEF\xBF\xBD";
    }
    at += taken;
  }
  return out;
}

namespace {

// The lines of a text as Python's universal newlines see them: "\r\n", "\r" and "\n" end a line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line without its ending; false at the end of the text.
  bool next(std::string_view& line, bool& terminated) {
    if (at_ >= text_.size()) {
      return false;
    }
    const size_t end = text_.find_first_of("\r\n", at_);
    if (end == std::string_view::npos) {
      line = text_.substr(at_);
      terminated = false;
      at_ = text_.size();
      return true;
    }
    line = text_.substr(at_, end - at_);
    terminated = true;
    at_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The email parser's test for a header line: "From ", a name of printable ASCII other than ":"
// followed by ":", or a continuation that starts with a blank.
bool is_header_line(std::string_view line) {
  if (line.starts_with("From ")) {
    return true;
  }
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    return true;
  }
  for (const char c : line) {
    if (c == ':') {
      return true;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) {
      return false;
    }
  }
  return false;
}

bool is_tab_or_space(char c) { return c == ' ' || c == '\t'; }

// textwrap.dedent, which importlib.metadata applies to a multi-line value after putting eight
// blanks before it, to undo the indentation of folded headers.
std::string dedent(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string_view line : standards::split(text, "\n")) {
    lines.emplace_back(line);
  }
  std::optional<std::string> margin;
  for (std::string& line : lines) {
    const size_t indent = line.find_first_not_of(" \t");
    if (indent == std::string::npos) {
      line.clear();  // dedent empties lines of blanks alone
      continue;
    }
    const std::string_view own(line.data(), indent);
    if (!margin) {
      margin = std::string(own);
      continue;
    }
    size_t common = 0;
    while (common < margin->size() && common < own.size() && (*margin)[common] == own[common]) {
      ++common;
    }
    margin->resize(common);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    const std::string& line = lines[i];
    out += margin && line.starts_with(*margin) ? line.substr(margin->size()) : line;
  }
  return out;
}

std::string finish_value(std::string value) {
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
    value.pop_back();
  }
  if (value.find('\n') != std::string::npos) {
    return dedent(std::string(8, ' ') + value);
  }
  return value;
}

}  // namespace

Headers parse_headers(std::string_view text) {
  Headers result;
  LineReader reader(text);
  std::string_view line;
  bool terminated = false;
  // The header whose value is being collected (when `open`): folded lines extend it.
  Header current;
  bool open = false;
  const auto flush = [&] {
    if (open) {
      current.value = finish_value(std::move(current.value));
      result.headers.push_back(std::move(current));
      open = false;
    }
  };
  while (reader.next(line, terminated)) {
    if (!is_header_line(line)) {
      // A blank line ends the headers; so does any other line, which then starts the body.
      result.complete = true;
      break;
    }
    if (is_tab_or_space(line[0])) {
      if (open) {  // a continuation before any header is dropped, as the email parser does
        current.value += '\n';
        current.value += line;
      }
      continue;
    }
    flush();
    if (line.starts_with("From ")) {
      continue;  // an envelope line, wherever it stands, is no header
    }
    const size_t colon = line.find(':');
    if (colon == 0) {
      continue;  // no header name: the email parser notes a defect and skips the line
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && is_tab_or_space(value.front())) {
      value.remove_prefix(1);
    }
    current.name.assign(line.substr(0, colon));
    current.value.assign(value);
    open = true;
  }
  flush();
  return result;
}

std::vector<std::string> requires_from_requires_txt(std::string_view text) {
  std::vector<std::string> requirements;
  std::string section;
  for (const std::string_view raw : standards::python_splitlines(text)) {
    const std::string_view value = standards::python_strip(raw);
    if (value.empty()) {
      continue;
    }
    if (value.starts_with('[') && value.ends_with(']')) {
      const size_t first = value.find_first_not_of("[]");
      const size_t last = value.find_last_not_of("[]");
      section = first == std::string_view::npos
                    ? std::string()
                    : std::string(value.substr(first, last - first + 1));
      continue;
    }
    const size_t colon = section.find(':');
    const std::string extra = section.substr(0, colon);
    std::string markers = colon == std::string::npos ? std::string() : section.substr(colon + 1);
    if (!extra.empty() && !markers.empty()) {
      markers = "(" + markers + ")";
    }
    std::vector<std::string> conditions;
    if (!markers.empty()) {
      conditions.push_back(markers);
    }
    if (!extra.empty()) {
      conditions.push_back("extra == \"" + extra + "\"");
    }
    std::string requirement(value);
    if (requirement.find('@') != std::string::npos) {
      requirement += ' ';  // PEP 508 needs a blank between a URL and its marker
    }
    if (!conditions.empty()) {
      requirement += "; " + conditions[0];
      for (size_t i = 1; i < conditions.size(); ++i) {
        requirement += " and " + conditions[i];
      }
    }
    requirements.push_back(std::move(requirement));
  }
  return requirements;
}

}  // namespace metadata_text

namespace {

using metadata_text::decode_utf8_replacing;

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lowered;
}

// The name importlib.metadata files a *.dist-info / *.egg-info folder under, and the name it
// looks for: runs of "-_." made "_", lower case.
std::string lookup_name(std::string_view name) {
  std::string normalized = standards::canonicalize_name(name);
  std::replace(normalized.begin(), normalized.end(), '-', '_');
  return normalized;
}

// The name an EGG-INFO inside an *.egg entry is looked up by: lower case, "-" made "_".
std::string legacy_lookup_name(std::string_view name) {
  std::string normalized = standards::python_lower(name);
  std::replace(normalized.begin(), normalized.end(), '-', '_');
  return normalized;
}

// "foo_bar-1.0.dist-info" files under "foo_bar": the text before the last "." and then before
// the first "-".
std::string_view folder_stem(std::string_view lowered_file_name) {
  std::string_view stem = lowered_file_name.substr(0, lowered_file_name.rfind('.'));
  return stem.substr(0, stem.find('-'));
}

[[noreturn]] void throw_unreadable(const fs::path& file, int error) {
  const std::string reason = error != 0 ? std::generic_category().message(error) : "read failed";
  throw MetadataError("Cannot read the metadata file " + path_text(file) + ": " + reason);
}

// Reads a file, or its beginning when `headers_only`: enough to hold the whole header section.
// Empty when the file does not exist; throws MetadataError when it exists but cannot be read.
std::optional<std::string> read_metadata_file(const fs::path& file, bool headers_only) {
  // The system's own calls rather than std::ifstream: for thousands of small files the stream's
  // FILE, heap buffer and locale setup cost more than the reading itself.
  platform::ReadOnlyFile stream(file);
  if (!stream.is_open()) {
    const int error = stream.error();
    std::error_code ignored;
    if (!fs::exists(file, ignored)) {
      return std::nullopt;
    }
    throw_unreadable(file, error);
  }
  std::string bytes;
  // Read through a buffer on the stack: nearly every metadata file fits in one chunk, and the
  // string then takes exactly what was read, where sizing it for a whole chunk first would clear
  // 16 KiB per file.
  char chunk[16 * 1024];
  // The headers are looked for each time the text has doubled, so a long header section costs
  // a number of looks that grows with the log of its size.
  size_t next_look = sizeof chunk;
  while (true) {
    const std::ptrdiff_t count = stream.read(chunk, sizeof chunk);
    if (count < 0) {
      throw_unreadable(file, stream.error());
    }
    if (count == 0) {
      break;
    }
    bytes.append(chunk, static_cast<size_t>(count));
    if (headers_only && bytes.size() >= next_look) {
      next_look = bytes.size() * 2;
      // Only whole lines count: a line cut by the read could be the start of a longer header.
      const size_t last_newline = bytes.rfind('\n');
      if (last_newline != std::string::npos &&
          metadata_text::parse_headers(
              std::string_view(bytes).substr(0, last_newline + 1)).complete) {
        break;
      }
    }
  }
  return bytes;
}

// importlib.metadata reads METADATA, else PKG-INFO, else (a single egg-info file) the entry itself;
// an empty file counts as missing.
std::optional<std::pair<fs::path, std::string>> read_metadata(const fs::path& entry,
                                                              bool folder) {
  // Each candidate path is made only when it is tried: nearly every folder has METADATA, and a
  // path of many components is many allocations.
  const auto attempt = [](fs::path file) -> std::optional<std::pair<fs::path, std::string>> {
    std::optional<std::string> bytes = read_metadata_file(file, true);
    if (bytes && !bytes->empty()) {
      return std::make_pair(std::move(file), std::move(*bytes));
    }
    return std::nullopt;
  };
  if (!folder) {
    return attempt(entry);
  }
  if (auto found = attempt(entry / "METADATA")) {
    return found;
  }
  return attempt(entry / "PKG-INFO");
}

const std::string* first_header(const metadata_text::Headers& headers, std::string_view lowered) {
  for (const metadata_text::Header& header : headers.headers) {
    if (header.name.size() == lowered.size() && ascii_lower(header.name) == lowered) {
      return &header.value;
    }
  }
  return nullptr;
}

}  // namespace

MetadataScan::MetadataScan(const std::vector<fs::path>& sys_path) {
  for (size_t path_index = 0; path_index < sys_path.size(); ++path_index) {
    const fs::path& root = sys_path[path_index];
    std::error_code error;
    fs::directory_iterator iterator(root.empty() ? fs::path(".") : root, error);
    if (error) {
      continue;  // missing, no folder, or unreadable: Python's path finder skips it too
    }
    // The folder test comes from the listing itself, so no file is asked about twice.
    struct Listed {
      std::string name;
      fs::path path;
      bool folder;
    };
    std::vector<Listed> names;
    for (const fs::directory_entry& child : iterator) {
      std::error_code type_error;
      const bool folder = child.is_directory(type_error);
      names.push_back({path_text(child.path().filename()), child.path(), folder});
    }
    std::sort(names.begin(), names.end(), [](const Listed& a, const Listed& b) {
      return std::tie(a.name, a.folder) < std::tie(b.name, b.folder);
    });
    const std::string base = standards::python_lower(path_text(root.filename()));
    const bool base_is_egg = base.ends_with(".egg");
    for (Listed& listed : names) {
      const std::string lowered = standards::python_lower(listed.name);
      if (lowered.ends_with(".dist-info") || lowered.ends_with(".egg-info")) {
        const size_t index = entries_.size();
        // The listing's path is root / name already, so it is taken rather than joined again:
        // every fs::path of several components costs an allocation per component. Only an
        // empty root is listed as "." and must give the bare name.
        fs::path path = root.empty()
                            ? fs::path(std::u8string(listed.name.begin(), listed.name.end()))
                            : std::move(listed.path);
        entries_.push_back({std::move(path), path_index, listed.folder, false});
        infos_.try_emplace(lookup_name(folder_stem(lowered)), index);
      } else if (base_is_egg && lowered == "egg-info") {
        const size_t index = entries_.size();
        entries_.push_back({root / "EGG-INFO", path_index, true, true});
        eggs_.try_emplace(legacy_lookup_name(folder_stem(base)), index);
      }
    }
  }
}

std::optional<size_t> MetadataScan::find(std::string_view name) const {
  if (name.empty()) {
    throw std::invalid_argument("A distribution name is required.");
  }
  const auto info = infos_.find(lookup_name(name));
  const auto egg = eggs_.find(legacy_lookup_name(name));
  std::optional<size_t> found;
  if (info != infos_.end()) {
    found = info->second;
  }
  // Within one sys.path entry importlib.metadata offers *-info folders before eggs.
  if (egg != eggs_.end() &&
      (!found || entries_[egg->second].path_index < entries_[*found].path_index)) {
    found = egg->second;
  }
  return found;
}

std::optional<InstalledDistribution> MetadataScan::read(size_t index) const {
  std::string warning;
  std::optional<InstalledDistribution> distribution = read(index, warning);
  if (!warning.empty()) {
    diagnostics::log_warning(warning);
  }
  return distribution;
}

std::optional<InstalledDistribution> MetadataScan::read(size_t index, std::string& warning) const {
  const Entry& entry = entries_[index];
  std::optional<std::pair<fs::path, std::string>> metadata = read_metadata(entry.path, entry.folder);
  if (!metadata) {
    warning = "No metadata file (METADATA or PKG-INFO) in " + path_text(entry.path) +
              ": the distribution is skipped.";
    return std::nullopt;
  }
  const metadata_text::Headers headers =
      metadata_text::parse_headers(decode_utf8_replacing(metadata->second));
  InstalledDistribution distribution;
  distribution.path = entry.path;
  distribution.metadata_file = std::move(metadata->first);
  const std::string* name = first_header(headers, "name");
  // An empty name could be neither listed nor looked up, so it counts as none.
  if (name == nullptr || name->empty()) {
    warning = "The metadata file " + path_text(distribution.metadata_file) +
              " has no Name header: the distribution is skipped.";
    return std::nullopt;
  }
  // The map reads every key back as a package string, where "[" starts the extras: such a name
  // would be merged into another distribution's entries or refused without naming its file.
  if (name->find('[') != std::string::npos) {
    warning = "The metadata file " + path_text(distribution.metadata_file) + " has the Name " +
              *name + ", which holds a \"[\": the distribution is skipped.";
    return std::nullopt;
  }
  distribution.name = *name;
  distribution.key = standards::canonicalize_name(*name);
  if (const std::string* version = first_header(headers, "version")) {
    distribution.version = *version;
  }
  for (const metadata_text::Header& header : headers.headers) {
    if (header.name.size() == 13 && ascii_lower(header.name) == "requires-dist") {
      distribution.requires_.push_back(header.value);
    }
  }
  distribution.requires_file = distribution.metadata_file;
  if (distribution.requires_.empty()) {
    // Without Requires-Dist importlib.metadata falls back to requires.txt beside the metadata.
    if (entry.folder) {
      const fs::path requires_txt = entry.path / "requires.txt";
      if (std::optional<std::string> bytes = read_metadata_file(requires_txt, false)) {
        distribution.requires_ =
            metadata_text::requires_from_requires_txt(decode_utf8_replacing(*bytes));
        distribution.requires_file = requires_txt;
      }
    }
  }
  return distribution;
}

InstalledDistributions InstalledDistributions::read(const std::vector<fs::path>& sys_path) {
  InstalledDistributions result{MetadataScan(sys_path)};
  const MetadataScan& scan = result.scan_;
  // Opening and reading thousands of small files is mostly waiting on the kernel, which serves
  // several threads at once: the entries are read in parallel, and what went wrong is then
  // reported in entry order, as reading them one after the other would report it (the warnings
  // of the entries before the first failure, then that failure).
  result.read_.resize(scan.size());
  std::vector<std::string> warnings(scan.size());
  std::vector<std::exception_ptr> failures(scan.size());
  concurrency::parallel_for(scan.size(), [&](size_t index) {
    try {
      result.read_[index] = scan.read(index, warnings[index]);
    } catch (...) {
      failures[index] = std::current_exception();
    }
  });
  for (size_t index = 0; index < scan.size(); ++index) {
    if (failures[index]) {
      std::rethrow_exception(failures[index]);
    }
    if (!warnings[index].empty()) {
      diagnostics::log_warning(warnings[index]);
    }
  }
  std::unordered_map<std::string_view, const InstalledDistribution*> first_of_key;
  for (const std::optional<InstalledDistribution>& distribution : result.read_) {
    if (!distribution) {
      continue;
    }
    const auto [first, inserted] = first_of_key.try_emplace(distribution->key, &*distribution);
    if (inserted) {
      result.listed_.push_back(&*distribution);
      continue;
    }
    const InstalledDistribution& kept = *first->second;
    diagnostics::log_warning("Duplicate distribution " + distribution->name + " " +
                             distribution->version + " in " + path_text(distribution->path) +
                             " is ignored: " + kept.name + " " + kept.version + " in " +
                             path_text(kept.path) + " comes first on sys.path.");
  }
  return result;
}

const InstalledDistribution* InstalledDistributions::find(std::string_view name) const {
  const std::optional<size_t> index = scan_.find(name);
  if (!index || !read_[*index]) {
    return nullptr;
  }
  return &*read_[*index];
}

std::optional<InstalledDistribution> find_distribution(const std::vector<fs::path>& sys_path,
                                                       std::string_view name) {
  const MetadataScan scan(sys_path);
  const std::optional<size_t> index = scan.find(name);
  if (!index) {
    return std::nullopt;
  }
  return scan.read(*index);
}

namespace {

[[noreturn]] void throw_invalid_requirement(const InstalledDistribution& distribution,
                                            const std::string& text,
                                            const standards::InvalidRequirement& error) {
  throw MetadataError("Invalid requirement \"" + text + "\" of the distribution " +
                      distribution.name + " in " + path_text(distribution.requires_file) + ":\n" +
                      error.what());
}

// importlib.metadata keeps the comment lines of a requires.txt among the requirement strings.
// They say nothing of the distribution (pkg_resources drops them, pipdeptree warns and drops
// them), so they end nothing here; in a METADATA file such a string is a broken requirement.
bool is_requires_txt_comment(const InstalledDistribution& distribution, std::string_view text) {
  return distribution.requires_file.filename() == "requires.txt" &&
         standards::python_strip(text).starts_with('#');
}

// The string that parse_requirements(distribution) read its requirement `index` from. A comment
// string gives no requirement, so past the first one the index of a requirement is not that of
// its string.
const std::string& requirement_string(const InstalledDistribution& distribution, size_t index) {
  for (const std::string& text : distribution.requires_) {
    if (!is_requires_txt_comment(distribution, text) && index-- == 0) {
      return text;
    }
  }
  throw std::logic_error("the requirements were not parsed from the distribution");
}

}  // namespace

std::vector<standards::Requirement> parse_requirements(const InstalledDistribution& distribution) {
  std::vector<standards::Requirement> requirements;
  requirements.reserve(distribution.requires_.size());
  for (const std::string& text : distribution.requires_) {
    if (is_requires_txt_comment(distribution, text)) {
      continue;
    }
    try {
      requirements.push_back(standards::Requirement::parse(text));
    } catch (const standards::InvalidRequirement& error) {
      throw_invalid_requirement(distribution, text, error);
    }
  }
  return requirements;
}

std::vector<standards::Requirement> parse_requirement_lines(
    const InstalledDistribution& distribution) {
  std::vector<standards::Requirement> requirements;
  for (const std::string& text : standards::requirement_texts(distribution.requires_)) {
    try {
      requirements.push_back(standards::Requirement::parse(text));
    } catch (const standards::InvalidRequirement& error) {
      throw_invalid_requirement(distribution, text, error);
    }
  }
  return requirements;
}

std::vector<std::string> requirement_keys(const InstalledDistribution& distribution,
                                          const standards::Environment& markers) {
  return requirement_keys(distribution, parse_requirements(distribution), markers);
}

std::vector<std::string> requirement_keys(const InstalledDistribution& distribution,
                                          const std::vector<standards::Requirement>& requirements,
                                          const standards::Environment& markers) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < requirements.size(); ++i) {
    const standards::Requirement& requirement = requirements[i];
    bool holds = true;
    if (requirement.marker) {
      try {
        holds = requirement.marker->evaluate(markers);
      } catch (const std::invalid_argument& error) {
        throw MetadataError("Cannot evaluate the marker of the requirement \"" +
                            requirement_string(distribution, i) + "\" of the distribution " +
                            distribution.name + " in " + path_text(distribution.requires_file) +
                            ": " + error.what());
      }
    }
    if (holds) {
      keys.push_back(standards::canonicalize_name(requirement.name));
    }
  }
  return keys;
}

}  // namespace tresk::environment
