/*
 * Checks how paths are cleaned by normal_path, joined by join_paths and made from UTF-8 by
 * path_from_utf8. The expected results follow from the text of a path alone, so the names in the
 * tables need not exist on disk. Tables shared by all platforms come first; then the preprocessor
 * picks either the drive and UNC cases of Windows or the leading slash cases of POSIX.
 */
#include "tresk_python_dependencies/platform/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tresk::platform {
namespace {

// Cases written with "/" hold on every platform: the expected path is given in the platform's
// separator before it is compared.
std::filesystem::path preferred(const char* text) {
  // make_preferred() turns "/" into "\" on Windows and changes nothing on POSIX, so "a/b" is
  // expected as "a\b" on Windows only.
  return std::filesystem::path(text).make_preferred();
}

const struct {
  const char* path;
  const char* normal;
} kNormalCases[] = {
    {"", "."},
    {".", "."},
    {"./", "."},
    {"a", "a"},
    {"a/", "a"},
    {"a//b", "a/b"},
    {"a/./b", "a/b"},
    {"./a/./b/", "a/b"},
    {"a/b/.", "a/b"},
    // ".." is kept wherever it stands: the name before it may be a link.
    {"..", ".."},
    {"../a", "../a"},
    {"a/..", "a/.."},
    {"a/../b", "a/../b"},
    {"../../a/", "../../a"},
    {"/..", "/.."},
    {"/", "/"},
    {"/a/b/", "/a/b"},
    {"/./a", "/a"},
    {".hidden", ".hidden"},
    {"a/...", "a/..."},
    {"a b/c", "a b/c"},
};

TEST(PathsTest, NormalPath) {
  for (const auto& c : kNormalCases) {
    SCOPED_TRACE(c.path);
    // The native strings are compared because path's own operator== goes element by element: it
    // would call "a//b" and "a/b" equal and hide a separator left in.
    EXPECT_EQ(normal_path(c.path).native(), preferred(c.normal).native());
  }
}

// An absolute second path replaces the first, and the result is in normal form. An empty second
// path adds nothing: "a" and "" give "a", where path's operator/ would give "a/".
const struct {
  const char* first;
  const char* second;
  const char* joined;
} kJoinCases[] = {
    {".", "x", "x"},
    {"", "x", "x"},
    {"a", "", "a"},
    {"a", ".", "a"},
    {".", "", "."},
    {"a/", "b", "a/b"},
    {"a//", "./b", "a/b"},
    {"a", "b/c/", "a/b/c"},
    {"a", "/b", "/b"},
    {".", "/abs/x.txt", "/abs/x.txt"},
    {"/a", "b", "/a/b"},
    {"a", "../b", "a/../b"},
    {"a/..", "b", "a/../b"},
    {"out", "tresk_runtime_pinned_versions.txt", "out/tresk_runtime_pinned_versions.txt"},
};

TEST(PathsTest, JoinPaths) {
  for (const auto& c : kJoinCases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second);
    EXPECT_EQ(join_paths(c.first, c.second).native(), preferred(c.joined).native());
  }
}

#ifdef _WIN32
TEST(PathsTest, WindowsDrivesAndRoots) {
  const struct {
    const char* path;
    const char* normal;
  } kCases[] = {
      {"C:", "C:"},
      {"C:/", "C:\\"},
      {"C:\\", "C:\\"},
      {"c:x/./", "c:x"},
      {"C:/a/../b/", "C:\\a\\..\\b"},
      {"C:\\a\\\\b\\", "C:\\a\\b"},
      {"a/b\\c", "a\\b\\c"},
      {"\\a", "\\a"},
      // A UNC drive always has a root.
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"//server/share/x/", "\\\\server\\share\\x"},
      {"//?/C:/x/", "\\\\?\\C:\\x"},
      {"\\\\?\\UNC\\s\\sh\\x", "\\\\?\\UNC\\s\\sh\\x"},
      // A first name that reads as a drive keeps the ".\" that makes it relative.
      {"./c:x", ".\\c:x"},
  };
  // "C:" and "C:/" must stay different: the first means the current folder of that drive, the
  // second its root.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normal_path(c.path).string(), c.normal);
  }
}

TEST(PathsTest, WindowsJoinKeepsOrReplacesTheDrive) {
  const struct {
    const char* first;
    const char* second;
    const char* joined;
  } kCases[] = {
      {"C:/a", "/b", "C:\\b"},
      {"C:/a", "C:/b", "C:\\b"},
      {"C:/a", "c:b", "C:\\a\\b"},
      {"C:/a", "D:b", "D:b"},
      {"C:/a", "D:/b", "D:\\b"},
      {"C:", "x", "C:x"},
      {"C:x", "..", "C:x\\.."},
      {"D:/", "x", "D:\\x"},
      {"a", "C:/x", "C:\\x"},
      {"a", "C:x", "C:x"},
      {"\\a", "b", "\\a\\b"},
      {"//s/sh/a", "/b", "\\\\s\\sh\\b"},
      {"//s/sh", "x", "\\\\s\\sh\\x"},
      {"//s/sh/a", "D:x", "D:x"},
  };
  // A second path with a drive but no root is appended when the drives match, whatever their case:
  // "C:/a" and "c:b" give "C:\a\b". With another drive, as in "D:b", it replaces the first path.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second);
    EXPECT_EQ(join_paths(c.first, c.second).string(), c.joined);
  }
}
#else
TEST(PathsTest, PosixLeadingSlashesAndBackslashes) {
  const struct {
    const char* path;
    const char* normal;
  } kCases[] = {
      // POSIX leaves the meaning of exactly two leading slashes to the system.
      {"//a", "//a"},
      {"//a/", "//a"},
      {"///a", "/a"},
      {"////a//b", "/a/b"},
      // A backslash is part of a name here.
      {"a\\b", "a\\b"},
      {"C:/x", "C:/x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normal_path(c.path).native(), c.normal);
  }
  // A second path with two leading slashes counts as absolute: it replaces "a", and both slashes
  // stay.
  EXPECT_EQ(join_paths("a", "//b").native(), "//b");
  EXPECT_EQ(join_paths("//a", "b").native(), "//a/b");
}
#endif

TEST(PathsTest, PathFromUtf8KeepsNonAsciiNames) {
  const std::filesystem::path path = path_from_utf8("d\xC3\xA9j\xC3\xA0.txt");
  // u8string() gives UTF-8 on every platform, whatever the native encoding. Its char8_t text is
  // copied into a std::string to be compared with the input bytes.
  const std::u8string text = path.u8string();
  EXPECT_EQ(std::string(text.begin(), text.end()), "d\xC3\xA9j\xC3\xA0.txt");
#ifdef _WIN32
  // The bytes C3 A9 must become the single character U+00E9. Read in a one-byte code page they
  // would give two characters.
  EXPECT_EQ(path.native(), L"d\u00e9j\u00e0.txt");
#endif
}

}  // namespace
}  // namespace tresk::platform
