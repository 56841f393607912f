/*
 * Checks that program_path() gives the absolute path of the running test program, an existing
 * regular file whose name ends in ".exe" on Windows only.
 */
#include "tresk_python_dependencies/platform/program_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tresk::platform {
namespace {

TEST(ProgramPathTest, IsTheTestProgramsOwnFile) {
  const auto path = program_path();
  EXPECT_TRUE(path.is_absolute()) << path.string();
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path.string();
#ifdef _WIN32
  EXPECT_EQ(path.filename(), "tresk_tests.exe");
#else
  EXPECT_EQ(path.filename(), "tresk_tests");
#endif
}

}  // namespace
}  // namespace tresk::platform
