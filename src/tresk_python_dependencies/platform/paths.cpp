#include "tresk_python_dependencies/platform/paths.hpp"

#include <cwctype>
#include <string>
#include <vector>

#include "tresk_python_dependencies/platform/unicode.hpp"

namespace tresk::platform {
namespace {

using Text = std::filesystem::path::string_type;
using Char = std::filesystem::path::value_type;

#ifdef _WIN32
constexpr Char kSeparator = L'\\';
constexpr Char kAltSeparator = L'/';
constexpr Char kColon = L':';
#else
constexpr Char kSeparator = '/';
#endif

// A path taken apart as Python's splitroot does: drive, root, and the rest.
struct SplitRoot {
  Text drive;
  Text root;
  Text rest;
};

#ifdef _WIN32
Text with_backslashes(Text text) {
  for (Char& character : text) {
    if (character == kAltSeparator) {
      character = kSeparator;
    }
  }
  return text;
}

Text lower(Text text) {
  for (Char& character : text) {
    character = static_cast<Char>(std::towlower(static_cast<std::wint_t>(character)));
  }
  return text;
}

// ntpath.splitroot, on a text with backslashes only.
SplitRoot split_root(const Text& text) {
  if (!text.empty() && text[0] == kSeparator) {
    if (text.size() < 2 || text[1] != kSeparator) {
      return {Text(), text.substr(0, 1), text.substr(1)};
    }
    // "\\server\share" or "\\?\UNC\server\share" (a UNC drive), "\\?\C:" or "\\.\device".
    static const Text kUncPrefix = L"\\\\?\\unc\\";
    const std::size_t start = lower(text.substr(0, 8)) == kUncPrefix ? 8 : 2;
    const std::size_t first = text.find(kSeparator, start);
    if (first == Text::npos) {
      return {text, Text(), Text()};
    }
    const std::size_t second = text.find(kSeparator, first + 1);
    if (second == Text::npos) {
      return {text, Text(), Text()};
    }
    return {text.substr(0, second), text.substr(second, 1), text.substr(second + 1)};
  }
  if (text.size() >= 2 && text[1] == kColon) {
    if (text.size() >= 3 && text[2] == kSeparator) {
      return {text.substr(0, 2), text.substr(2, 1), text.substr(3)};
    }
    return {text.substr(0, 2), Text(), text.substr(2)};
  }
  return {Text(), Text(), text};
}
#else
// posixpath.splitroot: exactly two leading slashes stay a root of their own.
SplitRoot split_root(const Text& text) {
  if (text.empty() || text[0] != kSeparator) {
    return {Text(), Text(), text};
  }
  if (text.size() < 2 || text[1] != kSeparator || (text.size() >= 3 && text[2] == kSeparator)) {
    return {Text(), text.substr(0, 1), text.substr(1)};
  }
  return {Text(), text.substr(0, 2), text.substr(2)};
}
#endif

// The names of a path's rest, without the empty ones that repeated or trailing separators leave
// and without ".".
std::vector<Text> names_of(const Text& rest) {
  std::vector<Text> names;
  std::size_t position = 0;
  while (position <= rest.size()) {
    std::size_t end = rest.find(kSeparator, position);
    if (end == Text::npos) {
      end = rest.size();
    }
    Text name = rest.substr(position, end - position);
    if (!name.empty() && !(name.size() == 1 && name[0] == Char('.'))) {
      names.push_back(std::move(name));
    }
    position = end + 1;
  }
  return names;
}

// pathlib's parsing and text form of a path.
Text normal_text(const Text& raw) {
#ifdef _WIN32
  SplitRoot split = split_root(with_backslashes(raw));
  // A UNC drive always has a root: "\\server\share" is the folder "\\server\share\".
  if (split.root.empty() && split.drive.size() > 2 && split.drive[0] == kSeparator &&
      split.drive.back() != kSeparator) {
    std::size_t separators = 0;
    for (Char character : split.drive) {
      separators += character == kSeparator ? 1 : 0;
    }
    const bool device = split.drive[2] == L'?' || split.drive[2] == L'.';
    if ((separators == 3 && !device) || separators == 5) {
      split.root = Text(1, kSeparator);
    }
  }
#else
  const SplitRoot split = split_root(raw);
#endif
  const std::vector<Text> names = names_of(split.rest);
  Text text = split.drive + split.root;
#ifdef _WIN32
  // A relative path whose first name reads as a drive ("c:x") keeps a ".\" in front, so that it
  // does not become a path on drive C:.
  if (text.empty() && !names.empty() && split_root(names.front()).drive.size() > 0) {
    text = Text{L'.', kSeparator};
  }
#endif
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) {
      text += kSeparator;
    }
    text += names[index];
  }
  if (text.empty()) {
    text = Text(1, Char('.'));
  }
  return text;
}

#ifdef _WIN32
// ntpath.join of two texts with backslashes only.
Text joined_text(const Text& first, const Text& second) {
  SplitRoot result = split_root(first);
  const SplitRoot next = split_root(second);
  if (!next.root.empty()) {
    if (!next.drive.empty() || result.drive.empty()) {
      result.drive = next.drive;
    }
    result.root = next.root;
    result.rest = next.rest;
  } else {
    if (!next.drive.empty() && next.drive != result.drive) {
      // The same drive in another letter case keeps the case already held, as pathlib does.
      if (lower(next.drive) != lower(result.drive)) {
        return second;
      }
    }
    if (!result.rest.empty() && result.rest.back() != kSeparator) {
      result.rest += kSeparator;
    }
    result.rest += next.rest;
  }
  // A UNC drive needs a separator before a relative rest; "C:" does not.
  if (!result.rest.empty() && result.root.empty() && !result.drive.empty() &&
      result.drive.back() != kColon && result.drive.back() != kSeparator) {
    return result.drive + kSeparator + result.rest;
  }
  return result.drive + result.root + result.rest;
}
#else
// posixpath.join of two texts.
Text joined_text(const Text& first, const Text& second) {
  if (!second.empty() && second[0] == kSeparator) {
    return second;
  }
  if (first.empty() || first.back() == kSeparator) {
    return first + second;
  }
  return first + kSeparator + second;
}
#endif

}  // namespace

std::filesystem::path normal_path(const std::filesystem::path& path) {
  return std::filesystem::path(normal_text(path.native()));
}

std::filesystem::path join_paths(const std::filesystem::path& first,
                                 const std::filesystem::path& second) {
#ifdef _WIN32
  const Text joined = joined_text(with_backslashes(first.native()), with_backslashes(second.native()));
#else
  const Text joined = joined_text(first.native(), second.native());
#endif
  return std::filesystem::path(normal_text(joined));
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return wide_to_utf8(path.native());
#else
  return path.native();
#endif
}

}  // namespace tresk::platform
