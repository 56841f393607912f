/*
 * Reads requirements out of requirements-file text in stages: lines are stripped and freed of
 * comments, continued lines are joined, and each resulting text is parsed. The line views point
 * into the caller's strings; the joining makes the first copies.
 */
#include "tresk_python_dependencies/standards/requirements_file.hpp"

#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::standards {
namespace {

std::vector<std::string_view> requirement_lines(const std::vector<std::string>& texts) {
  std::vector<std::string_view> lines;
  for (const std::string& text : texts) {
    for (const std::string_view line : python_splitlines(text)) {
      const std::string_view stripped = python_strip(line);
      if (stripped.empty() || stripped.starts_with('#')) {
        continue;
      }
      // Without a comment, find gives npos and substr keeps the whole line.
      lines.push_back(stripped.substr(0, stripped.find(" #")));
    }
  }
  return lines;
}

}  // namespace

std::vector<std::string> requirement_texts(const std::vector<std::string>& texts) {
  const std::vector<std::string_view> lines = requirement_lines(texts);
  std::vector<std::string> joined;
  for (size_t next = 0; next < lines.size();) {
    std::string item(lines[next++]);
    // Blank and comment lines are already gone, so a join reaches past them, and into the next
    // given text too. "a>=1, \" and "<2" give "a>=1,<2". The joined text may itself end with a
    // backslash, hence the loop.
    while (item.ends_with('\\')) {
      if (next == lines.size()) {
        return joined;
      }
      // pkg_resources drops the character before the backslash too ("goo\" + "dly" is
      // "godly"); requirement files written for it put a space there.
      const std::string_view kept = drop_last_code_point(drop_last_code_point(item));
      item = std::string(python_strip(kept)) + std::string(lines[next++]);
    }
    joined.push_back(std::move(item));
  }
  return joined;
}

std::vector<Requirement> parse_requirements(const std::vector<std::string>& lines) {
  std::vector<Requirement> requirements;
  for (const std::string& text : requirement_texts(lines)) {
    requirements.push_back(parse_requirement(text));
  }
  return requirements;
}

}  // namespace tresk::standards
