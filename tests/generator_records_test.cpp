/*
 * Checks the two records that carry a requirement generation: GeneratorInput, which says what to
 * read and where to write, and GeneratorOutput, which holds the paths and the versions map of the
 * result. Both hold their paths in normal form, whether these come through a constructor or a
 * setter. The input's txt_path is derived from the output path and the txt name, so it has to
 * follow each change of either. The expected paths are written with "/" and go through preferred()
 * before the comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/generator_input.hpp"
#include "tresk_python_dependencies/requirement_generator/generator_output.hpp"

namespace tresk {
namespace {

using Texts = std::vector<std::string>;

// Paths written with "/" in the platform's own separator, as the records hold them.
std::string preferred(const char* text) {
  // make_preferred only swaps separators and leaves "." or doubled slashes alone, so an expected
  // text must already be in normal form, or it will not match what the records hold.
  return std::filesystem::path(text).make_preferred().string();
}

TEST(GeneratorInputTest, DefaultsOfEveryFieldButTheInput) {
  const GeneratorInput input("requirements/runtime.in");
  EXPECT_EQ(input.input_path().string(), preferred("requirements/runtime.in"));
  // The default folder is held as ".", yet txt_path below comes out without a leading "./",
  // because the joined path is normalized as well.
  EXPECT_EQ(input.output_path().string(), ".");
  EXPECT_EQ(input.txt_name(), "tresk_runtime_pinned_versions.txt");
  EXPECT_EQ(input.extras_list(), Texts{});
  EXPECT_EQ(input.trusted_domain_list(), Texts{});
  EXPECT_EQ(input.txt_path().string(), "tresk_runtime_pinned_versions.txt");
}

TEST(GeneratorInputTest, AllFieldsGiven) {
  const GeneratorInput input("a.in", "out", "pinned.txt", {"https://u1", "https://u2"},
                             {"h1", "h2"});
  EXPECT_EQ(input.output_path().string(), "out");
  EXPECT_EQ(input.txt_name(), "pinned.txt");
  EXPECT_EQ(input.extras_list(), (Texts{"https://u1", "https://u2"}));
  EXPECT_EQ(input.trusted_domain_list(), (Texts{"h1", "h2"}));
}

TEST(GeneratorInputTest, TxtPathJoinsOutputPathAndTxtName) {
  // held_output_path is what output_path() returns, txt_path the joined result. "out//deep/./" is
  // held as "out/deep", without the trailing separator, and an empty path becomes ".". An empty
  // txt name gives just "out", and an absolute txt name replaces the folder altogether, as the "/"
  // operator of std::filesystem does.
  const struct {
    const char* output_path;
    const char* txt_name;
    const char* held_output_path;
    const char* txt_path;
  } kCases[] = {
      {"out", "pinned.txt", "out", "out/pinned.txt"},
      {"out/", "pinned.txt", "out", "out/pinned.txt"},
      {"out//deep/./", "pinned.txt", "out/deep", "out/deep/pinned.txt"},
      {"", "pinned.txt", ".", "pinned.txt"},
      {".", "pinned.txt", ".", "pinned.txt"},
      {"./", "pinned.txt", ".", "pinned.txt"},
      {"../out", "pinned.txt", "../out", "../out/pinned.txt"},
      {"out", "sub/pinned.txt", "out", "out/sub/pinned.txt"},
      {"out", "", "out", "out"},
      {"/srv/out", "pinned.txt", "/srv/out", "/srv/out/pinned.txt"},
      {"out", "/abs/pinned.txt", "out", "/abs/pinned.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.output_path) + " + " + c.txt_name);
    const GeneratorInput input("a.in", c.output_path, c.txt_name);
    EXPECT_EQ(input.output_path().string(), preferred(c.held_output_path));
    EXPECT_EQ(input.txt_path().string(), preferred(c.txt_path));
  }
}

TEST(GeneratorInputTest, SetOutputPathGivesTheWorkingFolderForAnEmptyPath) {
  // Called without an object: the function returns the normalized path and changes no record,
  // while assign_output_path below stores one.
  EXPECT_EQ(GeneratorInput::set_output_path("").string(), ".");
  EXPECT_EQ(GeneratorInput::set_output_path("out").string(), "out");
}

TEST(GeneratorInputTest, TxtPathFollowsAssignments) {
  GeneratorInput input("a.in", "first");
  // Changing the output path must leave the input path and the txt name as they were; only the
  // derived txt_path moves with it.
  input.assign_output_path("second/");
  EXPECT_EQ(input.output_path().string(), "second");
  EXPECT_EQ(input.txt_path().string(), preferred("second/tresk_runtime_pinned_versions.txt"));
  EXPECT_EQ(input.input_path().string(), "a.in");
  EXPECT_EQ(input.txt_name(), "tresk_runtime_pinned_versions.txt");

  input.set_txt_name("other.txt");
  EXPECT_EQ(input.txt_path().string(), preferred("second/other.txt"));
  input.assign_output_path("");
  EXPECT_EQ(input.output_path().string(), ".");
  EXPECT_EQ(input.txt_path().string(), "other.txt");

  input.set_input_path("./b//c.in");
  input.set_extras_list({"https://u"});
  input.set_trusted_domain_list({"h"});
  EXPECT_EQ(input.input_path().string(), preferred("b/c.in"));
  EXPECT_EQ(input.extras_list(), Texts{"https://u"});
  EXPECT_EQ(input.trusted_domain_list(), Texts{"h"});
}

TEST(GeneratorInputTest, TxtNameIsUtf8) {
  const GeneratorInput input("a.in", "out", "d\xC3\xA9j\xC3\xA0.txt");
  // Read back as UTF-8, because string() on Windows converts to the narrow encoding, which may
  // lack these letters. The bytes C3 A9 and C3 A0 must come back unchanged.
  const std::u8string text = input.txt_path().u8string();
  EXPECT_EQ(std::string(text.begin(), text.end()), preferred("out/") + "d\xC3\xA9j\xC3\xA0.txt");
}

TEST(GeneratorRecordsTest, DescriptionsOfTheFields) {
  // Pairs each field's position with its name and text, so reordering FIELDS fails here too. The
  // texts are compared literally; a change of wording has to be made in both places.
  const struct {
    FieldDescription field;
    const char* name;
    const char* description;
  } kCases[] = {
      {GeneratorInput::FIELDS[0], "input_path", "Reference to the req.in file"},
      {GeneratorInput::FIELDS[1], "output_path",
       "Outputh path were the req.txt file will be created"},
      {GeneratorInput::FIELDS[2], "txt_name", "Name of the req.txt file that will be created"},
      {GeneratorInput::FIELDS[3], "extras_list", "List of --extra-index-url values to be used."},
      {GeneratorInput::FIELDS[4], "trusted_domain_list", "List of trusted domains"},
      {GeneratorOutput::FIELDS[0], "input_path", "Reference to the req.in file"},
      {GeneratorOutput::FIELDS[1], "txt_path", "Reference to the generated req.txt file"},
      {GeneratorOutput::FIELDS[2], "reqs_versions_map", "Computed requirements entries"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.field.name, c.name);
    EXPECT_EQ(c.field.description, c.description);
  }
  // The table above covers indexes 0 to 4 and 0 to 2; without the sizes, a field added at the end
  // would go unnoticed.
  EXPECT_EQ(GeneratorInput::FIELDS.size(), 5u);
  EXPECT_EQ(GeneratorOutput::FIELDS.size(), 3u);
}

TEST(GeneratorOutputTest, HoldsPathsInNormalFormAndTheMapAsGiven) {
  VersionsMap versions;
  versions["numpy"] = "1.19.2";
  versions["Zope-Interface"] = "5.1; python_version >= \"3\"";
  // Both paths are normalized, "out/./pinned.txt/" even losing its trailing separator, while the
  // map's keys and values keep their case and markers.
  GeneratorOutput output("./req//a.in", "out/./pinned.txt/", versions);
  EXPECT_EQ(output.input_path().string(), preferred("req/a.in"));
  EXPECT_EQ(output.txt_path().string(), preferred("out/pinned.txt"));
  EXPECT_EQ(output.reqs_versions_map(), versions);

  const GeneratorOutput empty("a.in", "pinned.txt", {});
  EXPECT_TRUE(empty.reqs_versions_map().empty());

  // The setters normalize in the same way as the constructor, and an empty map replaces the old
  // entries instead of merging with them.
  output.set_txt_path("other//pinned.txt");
  output.set_input_path("b.in");
  output.set_reqs_versions_map({});
  EXPECT_EQ(output.txt_path().string(), preferred("other/pinned.txt"));
  EXPECT_EQ(output.input_path().string(), "b.in");
  EXPECT_TRUE(output.reqs_versions_map().empty());
}

}  // namespace
}  // namespace tresk
