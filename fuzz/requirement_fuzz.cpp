// Feeds arbitrary bytes to the requirement parser and to everything it hands out. Besides
// crashes and sanitizer reports it checks that a printed requirement reads back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tresk_python_dependencies/standards/requirements.hpp"
#include "tresk_python_dependencies/standards/requirements_file.hpp"

namespace {

using tresk::standards::Environment;
using tresk::standards::InvalidRequirement;
using tresk::standards::Requirement;

const Environment kEnvironment = {
    {"implementation_name", "cpython"},
    {"implementation_version", "3.11.7"},
    {"os_name", "posix"},
    {"platform_machine", "x86_64"},
    {"platform_release", "6.1.0-18"},
    {"platform_system", "Linux"},
    {"platform_version", "#1 SMP"},
    {"python_full_version", "3.11.7+"},
    {"platform_python_implementation", "CPython"},
    {"python_version", "3.11"},
    {"sys_platform", "linux"},
    {"extra", "Test_Extra"},
};

void evaluate(const Requirement& requirement) {
  if (!requirement.marker) {
    return;
  }
  try {
    requirement.marker->evaluate(kEnvironment);
  } catch (const tresk::standards::UndefinedComparison&) {
  } catch (const tresk::standards::UndefinedEnvironmentName&) {
  }
}

[[noreturn]] void fail(const char* what, std::string_view first, std::string_view second) {
  std::fprintf(stderr, "%s\n  %.*s\n  %.*s\n", what, static_cast<int>(first.size()), first.data(),
               static_cast<int>(second.size()), second.data());
  std::abort();
}

// Without a backslash, no quoted value holds a quote or line break of its own making, so the
// text form is a requirement again, and one with the same text form.
void check_round_trip(std::string_view input, const Requirement& requirement) {
  std::string printed;
  try {
    printed = requirement.to_string();
  } catch (const std::invalid_argument&) {
    return;  // a marker value with both quote characters, which only escapes can make
  }
  if (input.find('\\') != std::string_view::npos) {
    return;
  }
  try {
    const std::string again = tresk::standards::parse_requirement(printed).to_string();
    if (again != printed) {
      fail("the text form changed when read again", printed, again);
    }
  } catch (const InvalidRequirement& error) {
    fail("the text form is no requirement", printed, error.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    const Requirement requirement = tresk::standards::parse_requirement(input);
    evaluate(requirement);
    check_round_trip(input, requirement);
  } catch (const InvalidRequirement& error) {
    // The caret is drawn from the span, which must lie inside the input.
    if (error.span_start() > error.span_end() || error.span_end() > input.size() ||
        std::string_view(error.what()).find(error.reason()) != 0) {
      fail("a parse error with a span outside its input or without its reason", input,
           error.what());
    }
  }
  try {
    for (const Requirement& requirement : tresk::standards::parse_requirements({input})) {
      evaluate(requirement);
    }
  } catch (const InvalidRequirement&) {
  }
  return 0;
}
