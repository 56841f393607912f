/*
 * Checks how settings for pip-compile become the words of its command line. Flag members are
 * wrapped in option or argument elements that hold a kind, a key and, for arguments, a value;
 * process_config files a list of them by kind and then renders it. The tests go from the flag
 * texts through single elements to whole lists, and end with other enumerations put into the same
 * templates. The counter of rendered elements is shared state, so the test that reads it sets it
 * back to zero before each call.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_config_processor.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/cli_config_type.hpp"
#include "tresk_python_dependencies/requirement_generator/cli_config_processor/pip_compile_config_processor.hpp"

namespace tresk {
namespace {

using Texts = std::vector<std::string>;
using Flag = PipCompileSupportedConfig;
using Property = PipCompilePropertyConfigElement;
using Argument = PipCompileArgumentConfigElement;
using Config = PipCompileConfigProcessor::Config;

// A value of the enumeration's type that names none of its members, as a cast makes one.
template <class Enumeration>
Enumeration no_member() {
  // 99 must stay outside every enumeration tested with it. The members of Flag take 0 to 11, so
  // there is room, but the expected messages below spell the number out and change with it.
  return static_cast<Enumeration>(99);
}

TEST(CliConfigTypeTest, ValuesAreTheMemberNames) {
  EXPECT_EQ(to_string(CliConfigType::OPTION), "OPTION");
  EXPECT_EQ(to_string(CliConfigType::ARGUMENT), "ARGUMENT");
  EXPECT_LT(CliConfigType::OPTION, CliConfigType::ARGUMENT);
}

// The table has to list every member in declaration order, because the row number is compared with
// the member's numeric value. Inserting a member in the middle therefore needs a row at the same
// place.
TEST(PipCompileSupportedConfigTest, EachMemberHoldsItsFlagText) {
  const struct {
    Flag flag;
    std::string_view text;
  } kCases[] = {
      {Flag::QUIET, "-q"},
      {Flag::NO_ANNOTATE, "--no-annotate"},
      {Flag::NO_HEADER, "--no-header"},
      {Flag::NO_EMIT_FIND_LINKS, "--no-emit-find-links"},
      {Flag::NO_EMIT_INDEX_URL, "--no-emit-index-url"},
      {Flag::NO_EMIT_OPTIONS, "--no-emit-options"},
      {Flag::NO_EMIT_TRUSTED_HOST, "--no-emit-trusted-host"},
      {Flag::STRIP_EXTRAS, "--strip-extras"},
      {Flag::OUTPUT_FILE, "--output-file"},
      {Flag::INDEX_URL, "--index-url"},
      {Flag::EXTRA_INDEX_URL, "--extra-index-url"},
      {Flag::TRUSTED_HOST, "--trusted-host"},
  };
  // Two members that shared one text would collapse here and leave the set smaller than the
  // table's twelve rows.
  std::set<std::string_view> texts;
  int position = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(to_string(c.flag), c.text);
    // Declaration order: the table is in it, and it ends at the last member.
    EXPECT_EQ(static_cast<int>(c.flag), position++);
    texts.insert(to_string(c.flag));
  }
  EXPECT_EQ(texts.size(), std::size(kCases));
  // After twelve rows position is 12, the first value past the table. If a member were appended
  // with a text but without a row, this call would stop throwing and the test would fail.
  EXPECT_THROW(to_string(static_cast<Flag>(position)), std::invalid_argument);
}

TEST(PipCompileSupportedConfigTest, ValueOfNoMemberIsRefusedWithItsNumber) {
  try {
    // The call has to throw: FAIL on the next line is reached only when it returns, and it ends
    // the test there.
    to_string(no_member<Flag>());
    FAIL() << "no failure";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "expected a member of PipCompileSupportedConfig, found 99");
  }
  try {
    to_string(no_member<CliConfigType>());
    FAIL() << "no failure";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "expected a member of CliConfigType, found 99");
  }
}

// The kind is a default, not a fixed property of the element's class: the last constructor
// argument overrides it in both directions, which the processor tests below use to file an element
// against its class.
TEST(CliConfigElementTest, KindDefaultsByElementTypeAndMayBeGiven) {
  EXPECT_EQ(Property(Flag::QUIET).get_type(), CliConfigType::OPTION);
  EXPECT_EQ(Argument(Flag::OUTPUT_FILE, "p").get_type(), CliConfigType::ARGUMENT);
  EXPECT_EQ(Property(Flag::QUIET, CliConfigType::ARGUMENT).get_type(), CliConfigType::ARGUMENT);
  EXPECT_EQ(Argument(Flag::OUTPUT_FILE, "p", CliConfigType::OPTION).get_type(),
            CliConfigType::OPTION);

  Property assigned(Flag::QUIET);
  assigned.set_type(CliConfigType::ARGUMENT);
  EXPECT_EQ(assigned.get_type(), CliConfigType::ARGUMENT);
  // Both accessors have to show the kind assigned last, not the one given at construction.
  EXPECT_EQ(assigned.type(), CliConfigType::ARGUMENT);
}

// An element's class decides its words, whatever its kind. An argument gives exactly two words,
// even for an empty value or one with a space, so nothing is dropped, split or quoted; an option
// gives one.
TEST(CliConfigElementTest, ElementsRenderByTheirType) {
  const struct {
    Config::value_type element;
    Texts texts;
  } kCases[] = {
      {Property(Flag::QUIET), {"-q"}},
      {Property(Flag::STRIP_EXTRAS), {"--strip-extras"}},
      {Property(Flag::NO_HEADER, CliConfigType::ARGUMENT), {"--no-header"}},
      {Argument(Flag::OUTPUT_FILE, "out/pinned.txt"), {"--output-file", "out/pinned.txt"}},
      {Argument(Flag::INDEX_URL, "https://h/simple"), {"--index-url", "https://h/simple"}},
      {Argument(Flag::TRUSTED_HOST, ""), {"--trusted-host", ""}},
      {Argument(Flag::OUTPUT_FILE, "a b.txt"), {"--output-file", "a b.txt"}},
      {Argument(Flag::TRUSTED_HOST, "h", CliConfigType::OPTION), {"--trusted-host", "h"}},
  };
  for (const auto& c : kCases) {
    // The variant holds one of two classes, and std::visit needs the same return type from both,
    // so get_value has to return a list even for an option's single word.
    const Texts texts =
        std::visit([](const auto& element) { return element.get_value(); }, c.element);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(CliConfigElementTest, BuildRefusesValuesThatAreNoMembers) {
  // Turns the outcome into one string, field name first, so that a build that does not throw shows
  // up as "no failure" in the comparison instead of passing unnoticed. Other exception types are
  // not caught.
  const auto message_of = [](auto build) {
    try {
      build();
    } catch (const ValidationError& error) {
      return error.field() + " | " + error.what();
    }
    return std::string("no failure");
  };
  EXPECT_EQ(message_of([] { Property(no_member<Flag>()); }),
            "key | key: expected a member of PipCompileSupportedConfig, found 99");
  EXPECT_EQ(message_of([] { Argument(no_member<Flag>(), "v"); }),
            "key | key: expected a member of PipCompileSupportedConfig, found 99");
  EXPECT_EQ(message_of([] { Property(Flag::QUIET, no_member<CliConfigType>()); }),
            "type | type: expected a member of CliConfigType, found 99");
  EXPECT_EQ(message_of([] { Argument(Flag::OUTPUT_FILE, "v", no_member<CliConfigType>()); }),
            "type | type: expected a member of CliConfigType, found 99");
}

// Only construction validates. The setters take any value, and the processor test further down
// relies on that to plant a kind that names no member.
TEST(CliConfigElementTest, AssignmentIsNotChecked) {
  Argument element(Flag::OUTPUT_FILE, "p");
  element.set_key(Flag::TRUSTED_HOST);
  element.set_value("");
  EXPECT_EQ(element.get_value(), (Texts{"--trusted-host", ""}));
  element.set_type(no_member<CliConfigType>());
  EXPECT_EQ(static_cast<int>(element.get_type()), 99);
}

TEST(CliConfigElementTest, DescriptionsOfTheFields) {
  // The order type, key, value is part of what is checked, since the entries are read by index. An
  // option has no value and so one entry fewer.
  EXPECT_EQ(Argument::FIELDS.size(), 3u);
  EXPECT_EQ(Argument::FIELDS[0].name, "type");
  EXPECT_EQ(Argument::FIELDS[0].description,
            "Type of the configuration provided to the client, option or argument");
  EXPECT_EQ(Argument::FIELDS[1].name, "key");
  EXPECT_EQ(Argument::FIELDS[1].description, "");
  EXPECT_EQ(Argument::FIELDS[2].name, "value");
  EXPECT_EQ(Argument::FIELDS[2].description, "Value for the argument.");
  EXPECT_EQ(Property::FIELDS.size(), 2u);
}

// Two groups are formed by kind, and each keeps its input order. In "mixed", P, -q, H, --no-header
// comes out as -q, --no-header, then P and H with their flags. Repeated elements are kept, not
// merged.
TEST(CliConfigProcessorTest, OptionsFirstThenArgumentsEachInInputOrder) {
  const struct {
    const char* name;
    Config config;
    Texts texts;
  } kCases[] = {
      {"empty", {}, {}},
      {"options only",
       {Property(Flag::NO_HEADER), Property(Flag::QUIET), Property(Flag::NO_ANNOTATE)},
       {"--no-header", "-q", "--no-annotate"}},
      {"argument before option",
       {Argument(Flag::OUTPUT_FILE, "P"), Property(Flag::QUIET)},
       {"-q", "--output-file", "P"}},
      {"mixed",
       {Argument(Flag::OUTPUT_FILE, "P"), Property(Flag::QUIET), Argument(Flag::TRUSTED_HOST, "H"),
        Property(Flag::NO_HEADER)},
       {"-q", "--no-header", "--output-file", "P", "--trusted-host", "H"}},
      {"the same flag twice",
       {Property(Flag::QUIET), Argument(Flag::TRUSTED_HOST, "a"), Property(Flag::QUIET),
        Argument(Flag::TRUSTED_HOST, "a")},
       {"-q", "-q", "--trusted-host", "a", "--trusted-host", "a"}},
      {"empty value", {Argument(Flag::EXTRA_INDEX_URL, "")}, {"--extra-index-url", ""}},
      // Filed by the kind it holds, rendered by its type.
      {"option of kind ARGUMENT",
       {Property(Flag::QUIET, CliConfigType::ARGUMENT), Property(Flag::NO_HEADER)},
       {"--no-header", "-q"}},
      {"argument of kind OPTION",
       {Property(Flag::QUIET), Argument(Flag::TRUSTED_HOST, "H"),
        Argument(Flag::OUTPUT_FILE, "P", CliConfigType::OPTION)},
       {"-q", "--output-file", "P", "--trusted-host", "H"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PipCompileConfigProcessor::process_config(c.config), c.texts);
  }
}

// Seven options and the output file give nine words. The index and host arguments added later must
// land behind the output file, as arguments keep their input order.
TEST(CliConfigProcessorTest, ResolutionRunElements) {
  Config config;
  for (Flag flag : {Flag::QUIET, Flag::NO_ANNOTATE, Flag::NO_HEADER, Flag::NO_EMIT_FIND_LINKS,
                    Flag::NO_EMIT_INDEX_URL, Flag::NO_EMIT_OPTIONS, Flag::NO_EMIT_TRUSTED_HOST}) {
    config.emplace_back(Property(flag));
  }
  config.emplace_back(Argument(Flag::OUTPUT_FILE, "out/pinned.txt"));
  const Texts fixed = {"-q",
                       "--no-annotate",
                       "--no-header",
                       "--no-emit-find-links",
                       "--no-emit-index-url",
                       "--no-emit-options",
                       "--no-emit-trusted-host",
                       "--output-file",
                       "out/pinned.txt"};
  EXPECT_EQ(PipCompileConfigProcessor::process_config(config), fixed);

  config.emplace_back(Argument(Flag::EXTRA_INDEX_URL, "https://u1"));
  config.emplace_back(Argument(Flag::EXTRA_INDEX_URL, "https://u2"));
  config.emplace_back(Argument(Flag::TRUSTED_HOST, "h1"));
  config.emplace_back(Argument(Flag::TRUSTED_HOST, "h2"));
  // The earlier nine words stay as a prefix and eight more follow, two for each of the four added
  // arguments.
  Texts expected = fixed;
  expected.insert(expected.end(), {"--extra-index-url", "https://u1", "--extra-index-url",
                                   "https://u2", "--trusted-host", "h1", "--trusted-host", "h2"});
  // A call through an instance is the same call, and neither changes the input.
  const Config before = config;
  EXPECT_EQ(PipCompileConfigProcessor().process_config(config), expected);
  EXPECT_EQ(PipCompileConfigProcessor::process_config(config), expected);
  // Stops the test when the sizes differ, because the loop reads both lists with the same index.
  ASSERT_EQ(config.size(), before.size());
  for (std::size_t index = 0; index < config.size(); ++index) {
    // Elements are compared through the words they render, so a changed key or value would show,
    // while a changed kind would not.
    EXPECT_EQ(std::visit([](const auto& e) { return e.get_value(); }, config[index]),
              std::visit([](const auto& e) { return e.get_value(); }, before[index]));
  }
}

// Counts the elements rendered, to show that a kind that is no kind stops the call before any.
enum class CountedFlag { FLAG };
int rendered = 0;
// Has to stand in the namespace of CountedFlag: templates from the headers, which were read
// earlier, can find this overload only through the argument's type.
std::string_view to_string(CountedFlag) {
  ++rendered;
  return "--flag";
}

TEST(CliConfigProcessorTest, KindThatIsNoKindFailsBeforeAnythingIsRendered) {
  using CountedOption = CliOptionConfigElement<CountedFlag>;
  using CountedArgument = CliArgumentConfigElement<CountedFlag>;
  using Processor = CliConfigProcessor<CountedOption, CountedArgument>;
  // Puts the bad kind at each of the three positions. With wrong at 2, two good elements come
  // first, so a count of 0 shows that all kinds are looked at before the first element is
  // rendered.
  for (std::size_t wrong = 0; wrong < 3; ++wrong) {
    SCOPED_TRACE(wrong);
    Processor::Config config = {CountedOption(CountedFlag::FLAG),
                                CountedArgument(CountedFlag::FLAG, "v"),
                                CountedOption(CountedFlag::FLAG)};
    std::visit([](auto& element) { element.set_type(no_member<CliConfigType>()); },
               config[wrong]);
    // Reset after the list is built, so that only what process_config does is counted.
    rendered = 0;
    try {
      Processor::process_config(config);
      FAIL() << "no failure";
    } catch (const UnknownConfigTypeError& error) {
      // The exception carries no text, so callers can tell this failure only by its type.
      EXPECT_STREQ(error.what(), "");
    }
    EXPECT_EQ(rendered, 0);
  }
}

// The model is generic: any enumeration with a text per member binds it.
TEST(CliConfigProcessorTest, OtherFlagEnumerationsBindTheModel) {
  // Checked while compiling: a plain int must not satisfy the concept, so a wrong key type is
  // refused at the template and not deep inside it.
  static_assert(!FlagEnumeration<int>);
  static_assert(FlagEnumeration<CliConfigType>);
  using Processor = CliConfigProcessor<CliOptionConfigElement<CliConfigType>,
                                       CliArgumentConfigElement<CliConfigType>>;
  // CliConfigType serves as the key here, so ARGUMENT is the flag's text and not the element's
  // kind. The argument is given first and still comes out after the option.
  EXPECT_EQ(Processor::process_config({CliArgumentConfigElement(CliConfigType::ARGUMENT, "x"),
                                       CliOptionConfigElement(CliConfigType::OPTION)}),
            (Texts{"OPTION", "ARGUMENT", "x"}));
  // The common base must not be constructible from a kind and a key by outside code; only the
  // option and argument classes are meant to be built.
  static_assert(!std::is_constructible_v<CliConfigElement<Flag>, CliConfigType, Flag>);
}

}  // namespace
}  // namespace tresk
