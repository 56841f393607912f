/*
 * Checks that the atomic writers leave either exactly the new bytes or, on failure, the folder as
 * it was. Each test works in its own temporary folder, writes through write_file_atomically or
 * write_text_file_atomically, and reads the raw bytes back from disk. Apart from the line-end
 * test, each also lists the folder afterwards, so a temporary that outlives a successful or a
 * failed write fails the test.
 */
#include "tresk_python_dependencies/platform/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.hpp"

namespace tresk::platform {
namespace {

namespace fs = std::filesystem;

using testing::read_bytes;

// The names in a folder, sorted: a temporary left behind shows up here.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FilesTest, WritesANewFileByteForByte) {
  const testing::TempDir folder;
  // The length 14 keeps the NUL and the "end" behind it; built from the bare literal, the string
  // would stop after 10 bytes. The 0xFF makes the content invalid UTF-8, so the writer has to
  // treat it as plain bytes.
  const std::string content = std::string("line\none\r\n\0end", 14) + "\xff";
  write_file_atomically(folder.path() / "out.json", content);
  EXPECT_EQ(read_bytes(folder.path() / "out.json"), content);
  EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"out.json"});
}

TEST(FilesTest, ReplacesAnExistingFile) {
  const testing::TempDir folder;
  // The old content is far longer than the new three bytes, so writing over it without truncation
  // would leave a tail of "o".
  const auto target = folder.write("out.json", std::string(10000, 'o'));
#ifndef _WIN32
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  write_file_atomically(target, "new");
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"out.json"});
#ifndef _WIN32
  // The replaced file keeps mode 0640; a new file put in its place with its own default mode would
  // fail here.
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
}

TEST(FilesTest, TargetInAMissingFolderFailsAndLeavesNothing) {
  const testing::TempDir folder;
  const auto target = folder.path() / "missing" / "out.json";
  try {
    write_file_atomically(target, "content");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    // The error names the path the caller passed, not that of a temporary.
    EXPECT_EQ(error.path1(), target);
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find("Cannot write the file"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(listing(folder.path()), std::vector<std::string>{});
}

TEST(FilesTest, TargetThatIsAFolderFailsAndKeepsIt) {
  const testing::TempDir folder;
  const auto target = folder.path() / "out.json";
  fs::create_directory(target);
  // The entry inside shows that the folder survives with its content, not just its name.
  folder.write("out.json/inside.txt", "kept");
  try {
    write_file_atomically(target, "content");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), target);
  }
  EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"out.json"});
  EXPECT_EQ(read_bytes(target / "inside.txt"), "kept");
}

TEST(FilesTest, TextFilesTakeThePlatformsLineEnds) {
  const struct {
    std::string text;
    std::string windows;
  } kCases[] = {
      {"", ""},
      {"{\n  \"a\": []\n}", "{\r\n  \"a\": []\r\n}"},
      {"\n\n", "\r\n\r\n"},
      // As a C runtime in text mode writes it: a "\r" already there is kept.
      {"a\r\nb\r", "a\r\r\nb\r"},
  };
  const testing::TempDir folder;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
#ifdef _WIN32
    const std::string& expected = c.windows;
#else
    const std::string& expected = c.text;
#endif
    EXPECT_EQ(to_platform_line_ends(c.text), expected);
    // Every case writes to the same file, so from the second one on this also replaces the text of
    // the case before.
    write_text_file_atomically(folder.path() / "out.txt", c.text);
    EXPECT_EQ(read_bytes(folder.path() / "out.txt"), expected);
  }
}

}  // namespace
}  // namespace tresk::platform
