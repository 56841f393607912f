/*
 * Writes real files in fresh temporary folders and judges the atomic writer by what the disk then
 * holds. A test sets up a starting state, calls write_file_atomically or its text variant, and
 * compares the target's bytes with the folder's listing beside them. Writes that must fail are
 * caught as filesystem_error, after which the earlier contents must still stand. The link tests
 * skip themselves where symbolic links cannot be made.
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

using testing::can_make_symbolic_links;
using testing::listing;  // a temporary left behind shows up here
using testing::make_symbolic_link;
using testing::read_bytes;
using testing::symbolic_link_target;

TEST(FilesTest, WritesANewFileByteForByte) {
  const testing::TempDir folder;
  // The length 14 is given because the text holds a NUL at index 10, where a plain literal would
  // end and lose "end". The added 0xFF is not valid UTF-8, so decoding on the way would show too.
  const std::string content = std::string("line\none\r\n\0end", 14) + "\xff";
  write_file_atomically(folder.path() / "out.json", content);
  EXPECT_EQ(read_bytes(folder.path() / "out.json"), content);
  EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"out.json"});
}

TEST(FilesTest, ReplacesAnExistingFile) {
  const testing::TempDir folder;
  const auto target = folder.write("out.json", std::string(10000, 'o'));
#ifndef _WIN32
  // Mode 0640, so that a replacement left at its own creation mode, such as 0600 or 0644, fails
  // the check below.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  write_file_atomically(target, "new");
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"out.json"});
#ifndef _WIN32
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
    // The error has to name the path the caller gave, not a temporary beside it. Comparing with
    // std::errc goes through portable conditions, so POSIX and Windows codes both match.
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

TEST(FilesTest, ReplacesATargetWhateverTheLengthOfItsName) {
  // The longest name the system takes for one folder entry, and one near it.
  for (const size_t length : {size_t{1}, size_t{250}, size_t{255}}) {
    // At 255 nothing can be added to the name, and at 250 only five characters, so a temporary
    // named after the target with a longer suffix could not be created.
    SCOPED_TRACE(length);
    const testing::TempDir folder;
    const std::string name(length, 'n');
    const auto target = folder.write(name, "old");
    write_file_atomically(target, "new");
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(listing(folder.path()), std::vector<std::string>{name});
  }
}

TEST(FilesTest, ALinkStaysALinkAndTheFileAtTheEndOfItsChainIsReplaced) {
  const testing::TempDir folder;
  if (!can_make_symbolic_links(folder.path())) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  const fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  // Each case in a folder of its own, named after it.
  const fs::path absolute_shared = folder.path() / "absolute" / "shared";
  // In "chain", here/out.json leads to here/hop.json, then shared/hop.json, then
  // shared/release.json. Resolving the last step against the first link's folder would create
  // here/release.json, which the listing of `here` would reveal.
  const struct {
    const char* name;
    // Each link as (where it is, below the folder; what it holds), the first the one written to.
    std::vector<std::pair<std::string, std::string>> links;
    const char* reached;  // below `shared`
  } kCases[] = {
      {"relative", {{"here/out.json", "../shared/release.json"}}, "release.json"},
      {"absolute",
       {{"here/out.json", (absolute_shared / "release.json").string()}},
       "release.json"},
      // Each relative link is taken against its own folder, not against the first link's.
      {"chain",
       {{"here/out.json", "hop.json"}, {"here/hop.json", "../shared/hop.json"},
        {"shared/hop.json", "release.json"}},
       "release.json"},
      {"dangling", {{"here/out.json", "../shared/new.json"}}, "new.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path base = folder.path() / c.name;
    const fs::path here = base / "here";
    const fs::path shared = base / "shared";
    fs::create_directories(here);
    fs::create_directories(shared);
    const auto release = folder.write(c.name + std::string("/shared/release.json"), "old");
    fs::permissions(release, kMode);
    for (const auto& [link, points_to] : c.links) {
      make_symbolic_link(points_to, base / link);
    }
    const std::vector<std::string> here_before = listing(here);
    // The expected listing is built before the write. Only "dangling" adds to it: new.json does
    // not exist yet, so the list becomes new.json, release.json, sorted again to compare with a
    // listing taken later.
    std::vector<std::string> shared_after = listing(shared);
    if (!fs::exists(shared / c.reached)) {
      shared_after.push_back(c.reached);
      std::sort(shared_after.begin(), shared_after.end());
    }

    write_file_atomically(here / "out.json", "new");
    for (const auto& [link, points_to] : c.links) {
      // Renaming onto the link itself would leave a plain file here and the old bytes in `shared`.
      EXPECT_EQ(symbolic_link_target(base / link), fs::path(points_to)) << link;
    }
    EXPECT_EQ(read_bytes(shared / c.reached), "new");
    EXPECT_EQ(listing(here), here_before);
    EXPECT_EQ(listing(shared), shared_after);
#ifndef _WIN32  // a Windows file's rights are its folder's
    // The dangling case is left out: its new.json had no earlier mode to keep.
    if (std::string(c.reached) == "release.json") {
      EXPECT_EQ(fs::status(release).permissions(), kMode);
    }
#endif
  }
}

TEST(FilesTest, ALoopOfLinksFailsNamingTheTargetAndChangesNothing) {
  const testing::TempDir folder;
  if (!can_make_symbolic_links(folder.path())) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  make_symbolic_link("b.json", folder.path() / "a.json");
  make_symbolic_link("a.json", folder.path() / "b.json");
  const auto target = folder.path() / "a.json";
  try {
    write_file_atomically(target, "content");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), target);
    // a.json leads to b.json and back, so following the links has no end; the error must be the
    // one for too many levels.
    EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
  }
  EXPECT_EQ(listing(folder.path()), (std::vector<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(symbolic_link_target(target), fs::path("b.json"));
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
    // The folder is shared by the cases, so from the second one on this replaces the previous
    // case's file.
    write_text_file_atomically(folder.path() / "out.txt", c.text);
    EXPECT_EQ(read_bytes(folder.path() / "out.txt"), expected);
  }
}

}  // namespace
}  // namespace tresk::platform
