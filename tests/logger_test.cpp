#include "tresk_python_dependencies/diagnostics/logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "test_support.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"

namespace tresk::diagnostics {
namespace {

// Each case runs in a child process of its own, which starts the test program anew: the logger
// is made there for the first time, with the setting the case gives, and what the case checks
// is the child's real standard error.
TEST(LoggerTest, WritesToStandardErrorAtTheLevelTheSettingAsks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string kWarningsAndErrors =
      "warning: cannot read {name}\n"
      "error: no distribution found\n";
  const std::string kWithDebug =
      "debug: looking in {site-packages}\n"
      "warning: cannot read {name}\n"
      "error: no distribution found\n"
      "debug: caused by: disk full\n";
  const struct {
    std::optional<std::string> setting;
    std::string expected;
  } kCases[] = {
      {std::nullopt, kWarningsAndErrors}, {"", kWarningsAndErrors}, {"info", kWarningsAndErrors},
      {"DEBUG", kWarningsAndErrors},      {"debug", kWithDebug},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(LOG_LEVEL_SETTING) + "=" + c.setting.value_or("(not set)"));
    EXPECT_EXIT(
        {
          platform::set_environment(LOG_LEVEL_SETTING, c.setting);
          log_debug("looking in {site-packages}");
          log_warning("cannot read {name}");
          log_error("no distribution found", std::runtime_error("disk full"));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq(c.expected));
  }
}

TEST(LoggerTest, CaptureHoldsOneLinePerRecordAtEveryLevel) {
  const testing::LogCapture capture;
  log_debug("looking in {site-packages}");
  log_warning("cannot read {name}");
  log_error("no distribution found", std::runtime_error("disk full"));
  EXPECT_EQ(capture.text(),
            "debug: looking in {site-packages}\n"
            "warning: cannot read {name}\n"
            "error: no distribution found\n"
            "debug: caused by: disk full\n");
}

}  // namespace
}  // namespace tresk::diagnostics
