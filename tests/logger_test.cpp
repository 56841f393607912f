#include "tresk_python_dependencies/diagnostics/logger.hpp"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <stdexcept>

#include "test_support.hpp"

namespace tresk::diagnostics {
namespace {

TEST(LoggerTest, MessagesAreRecordedAsTheyStand) {
  testing::LogCapture capture;
  log_warning("Package {package.name} not found when fetching extras.");
  log_debug("{} {0} {:>10}");
  log_error("An error happened computing dependency tree", std::runtime_error("boom {x}"));
  EXPECT_EQ(capture.text(),
            "warning: Package {package.name} not found when fetching extras.\n"
            "debug: {} {0} {:>10}\n"
            "error: An error happened computing dependency tree\n"
            "debug: caused by: boom {x}\n");
}

TEST(LoggerTest, ShowsWarningsAndErrorsButNotDebugByDefault) {
  if (std::getenv(LOG_LEVEL_SETTING) != nullptr) {
    GTEST_SKIP() << LOG_LEVEL_SETTING << " is set in this environment";
  }
  EXPECT_TRUE(logger().should_log(spdlog::level::warn));
  EXPECT_TRUE(logger().should_log(spdlog::level::err));
  EXPECT_FALSE(logger().should_log(spdlog::level::debug));
}

}  // namespace
}  // namespace tresk::diagnostics
